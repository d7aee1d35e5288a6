#pragma once
// What the canvas shows above the items: the colour-picker readout, the drag
// rectangle, the drop highlight, the empty-board hint, the status bar, the help and
// the transient status message. They keep nothing between frames; the only state
// they change is an expired status message, which they clear.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/board_app.h"
#include "image/image.h"
#include "platform/application.h"

namespace plume {

// Draws every overlay into the current window's draw list, clipped to the canvas less
// the toolkit's windows above it (so they never show through a side window or bar), in
// this order (later ones on top): picker readout, drag rectangle, drop highlight,
// empty-board hint, status bar, help, status message. Runs in the canvas's window
// once every other window of the frame is begun (the windows it is cut around are
// those this frame draws), with the canvas rectangle the items were painted in. While
// a status message shows it asks for a repaint a quarter second ahead, so the message
// disappears on time in an otherwise idle window.
void paint_canvas_overlays(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

// What is left of `canvas` once every rectangle of `covers` is taken out, as
// rectangles that do not overlap (none when nothing is left).
std::vector<ScreenRect> canvas_parts_outside(const ScreenRect& canvas, std::span<const ScreenRect> covers);

// ---- colour picker ------------------------------------------------------------

// The colour under `pointer`: the strip of a palette, or the pixel of an image's
// picker copy (its plain view, whatever study view the item shows). None over the
// background, a note, a frame, a palette without colours, or an image whose plain
// view is not loaded or whose copy is not made yet.
std::optional<Rgb> picker_color(const BoardApp& app, ScreenPoint canvas_top_left, ScreenPoint pointer);

// The pixel of `copy` shown at `pointer` when the image item fills `rect`: the crop,
// the mirroring and the quarter turns are undone. Positions outside the rectangle
// clamp to the nearest edge pixel. None for an empty copy.
std::optional<Rgb> sample_picker_copy(const RgbaImage& copy, const Item& item, const ScreenRect& rect,
                                      ScreenPoint pointer);

// Strip `index` of a palette of `count` colours drawn over `rect`: left to right when
// the rectangle is at least as wide as high, else top to bottom. The painter draws
// the strips with the same rectangles, so the picker reads what is shown.
ScreenRect palette_strip_rect(const ScreenRect& rect, std::size_t count, std::size_t index);

// The colour of the first strip containing `pointer` (edges included), if any.
std::optional<Rgb> palette_color_at(const kind::Palette& palette, const ScreenRect& rect, ScreenPoint pointer);

// The readout's three lines: hex code; hue, saturation and value; CIE L*.
std::string picker_readout_text(Rgb color);

// Where the readout's content box of `box_size` goes: below right of the pointer,
// flipped to the other side on each axis where it would come within 10 points of
// the canvas's right or bottom edge.
ScreenPoint readout_box_top_left(ScreenPoint pointer, ScreenPoint box_size, const ScreenRect& canvas);

// ---- texts ----------------------------------------------------------------------

// Zoom, item count, opacity below 100 %, always-on-top or the crop hint, selection.
std::string status_bar_plain_text(const BoardApp& app);
// Why the open board is not saved, while it is not (its board.json could not be
// loaded, another window has it, its folder cannot be written, or the close's save
// failed and the next close quits without saving): shown after the plain text, in its
// own colour.
std::optional<std::string> status_bar_warning(const BoardApp& app);
// The whole line: the plain text, then the warning when there is one.
std::string status_bar_text(const BoardApp& app);

inline constexpr std::string_view kStatusBarSeparator = "  \u00B7  ";
// Amber: a state to mind, not an error of the moment.
inline constexpr std::uint32_t kStatusBarWarningColor = 0xFF46B4F0;  // IM_COL32(240, 180, 70, 255)

// The shortcut overview: 32 lines joined by line feeds, no line feed at the end.
std::string_view help_text();

// One line of the shortcut overview as the help panel lays it out: the keys in a
// column as wide as the widest of them, the description after it. The fixed text
// pads its keys with spaces to the column its descriptions start in.
struct HelpLine {
    std::string_view keys;
    std::string_view description;
};
std::span<const HelpLine> help_lines();

inline constexpr std::string_view kEmptyBoardHint = "Drop images here, paste with Ctrl+V, or press N for a note";

// The hint shows exactly while the board has no items at all.
bool shows_empty_board_hint(const BoardApp& app);

// The status message's bottom edge: 24 points above the canvas bottom, or, while the
// align toolbar shows there, this many points above the toolbar's top.
inline constexpr float kStatusAboveAlignToolbar = 8.0f;
float status_message_bottom(const BoardApp& app, const ScreenRect& canvas);

// A status message shows for 3 seconds after it was set.
inline constexpr double kStatusSeconds = 3.0;
bool status_message_showing(const StatusMessage& status, MonoTime now);

}  // namespace plume
