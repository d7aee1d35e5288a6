#pragma once
// The radial menu held open by Q: eight actions in a ring around the point where Q
// went down. Releasing Q, or pressing any pointer button, over a wedge runs its
// action and closes the menu. The menu's state is `BoardApp::radial_menu`; its input
// comes from the canvas input pass, its drawing from the frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/core/board_app.h"
#include "platform/application.h"
#include "platform/input.h"

namespace plume {

// The actions in sector order: sector 0 straight up, then clockwise, 45° apart.
enum class RadialAction : std::uint8_t {
    SimilarValues = 0,
    SimilarPalette = 1,
    SearchWeb = 2,
    ExtractPalette = 3,
    StudyView = 4,
    Guide = 5,
    Crop = 6,
    Note = 7,
};
inline constexpr int kRadialSectorCount = 8;

inline constexpr float kRadialDeadRadius = 34.0f;   // within it a point names no sector
inline constexpr float kRadialDiscRadius = 124.0f;  // the dark disc behind the ring
inline constexpr float kRadialOuterRadius = 118.0f; // the wedges' outer arc
inline constexpr float kRadialLabelRadius = 76.0f;  // where the labels are centred
inline constexpr float kRadialHubRadius = 28.0f;    // the disc holding the "Q"

// The action of sector 0 to 7.
RadialAction radial_action_of_sector(int sector);

// The wedge's label; two lines where it holds a line feed.
std::string_view radial_action_label(RadialAction action);

// The sector a screen point names around the menu centre `center`, or none in the
// dead centre (closer than 34 points). Sector k covers the directions from
// k × 45° − 22.5° to k × 45° + 22.5°, measured clockwise from straight up.
std::optional<int> radial_sector(ScreenPoint center, ScreenPoint point);

// The 18 corners of sector i's wedge around `center`: the outer arc, then the inner
// arc back, in clockwise order on the screen.
std::array<ScreenPoint, 18> radial_wedge(ScreenPoint center, int sector);

// Runs one action. The note lands at the menu centre while the menu is open, else at
// the canvas centre.
void run_radial_action(BoardApp& app, const ScreenRect& canvas, RadialAction action);

// A Q key event without Ctrl that reached the canvas (no widget has the keyboard
// focus). A press that is not a repeat opens the menu at the command point, first
// selecting alone an unselected item under it; a release runs the sector under the
// hover position and closes the menu. Other events are ignored.
void radial_menu_key(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, const KeyEvent& event);

// The first press of the frame that counts for the canvas. While the menu is open it
// is the menu's: the sector under the press runs, the menu closes, and the result is
// true (the press must start no gesture). False while the menu is closed.
bool radial_menu_press(BoardApp& app, FrameContext& frame, const ScreenRect& canvas,
                       const PointerButtonEvent& press);

// Draws the open menu on the foreground layer "plumedeck-radial", over everything.
void radial_menu(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

}  // namespace plume
