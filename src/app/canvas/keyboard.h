#pragma once
// The keyboard side of the canvas input pass: the scan of the frame's key and paste
// events, the key table, and the commands that live in the pass itself (delete, window
// opacity, zoom 100 %, the toggles, save). Only `widget_has_keyboard_focus` asks the
// toolkit anything; the rest works on BoardApp and the frame's input records.

#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "base/geometry.h"
#include "platform/application.h"
#include "platform/input.h"

namespace plume {

// A paste asked for in this frame: by a paste event, which carries the clipboard's
// text, or by Ctrl+V alone (no text).
struct PasteRequest {
    std::optional<std::string> text;
};

// Where keyboard commands place things: the hover position when it lies inside the
// canvas (edges included), else the canvas centre.
ScreenPoint command_point(const FrameInput& input, const ScreenRect& canvas);

// True while a widget of the toolkit holds the keyboard focus (the note editor, the
// search field, a window's input): the canvas then takes no key or paste event.
bool widget_has_keyboard_focus();

// Goes through the frame's events in order: paste events and Ctrl+V make the paste
// request, Q without Ctrl goes to the radial menu, every other pressed key event
// (automatic repeats included) runs its command. Returns the paste request, if any;
// the caller carries it out after the scan.
std::optional<PasteRequest> scan_canvas_events(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

// One pressed key event of the key table at `point` (the command point).
void run_key_command(BoardApp& app, const ScreenRect& canvas, ScreenPoint point, const KeyEvent& event);

// ---- commands of the key table that live here ----------------------------------------

// Deletes the selected items that are not locked, with one undo snapshot; the locked
// ones stay selected and are counted in the status "{} locked item(s) kept · unlock
// with L". An empty selection does nothing.
void delete_selection(BoardApp& app);

// clamp(R((opacity + step) × 10) / 10, 0.1, 1.0) in 32-bit floats, R rounding half away
// from zero; a NaN gives 1.
float stepped_opacity(float opacity, float step);
// The window opacity one tenth down or up, with the status "Opacity {}%".
void step_window_opacity(BoardApp& app, float step);

// Zoom 1 with the board point under `point` kept in place. No snapshot.
void zoom_100_at(BoardApp& app, const ScreenRect& canvas, ScreenPoint point);

// "Color picker on: hover an image" / "Color picker off". Not a board change.
void toggle_color_picker(BoardApp& app);

// Toggles the board's always-on-top setting and asks the frame to apply the window
// level again; "Always on top: on" / "Always on top: off".
void toggle_always_on_top(BoardApp& app);

// Ctrl+S: "Saved" on success; a failed save leaves its own "Save failed: {}".
void save_command(BoardApp& app);

// Select all: every item's id, locked and pinned ones included.
void select_all(BoardApp& app);

}  // namespace plume
