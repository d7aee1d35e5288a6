#pragma once
// The pointer side of the canvas input pass: wheel zoom, presses that start a gesture,
// the per-frame step of the gesture in progress, what a release finishes and the
// double-click that opens the text editor. Both steps run inside the canvas child
// area, after the keyboard step, zoom first.

#include <cstddef>
#include <optional>

#include "app/canvas/gesture.h"
#include "app/core/board_app.h"
#include "board/records.h"
#include "platform/application.h"

namespace plume {

// Zooms the view by the frame's scroll (and pinch) around the pointer when the pointer
// is over the canvas. Marks the board changed; takes no undo snapshot.
void pointer_zoom_step(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

// The press of the frame, the step of the gesture in progress, the release that ends
// it and the double-click of the frame.
void pointer_gesture_step(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

// True when `p` lies inside the canvas (edges included) and no window of the last frame
// other than the canvas and its host covers it: a floating window over the canvas keeps
// its points. Call inside the canvas child area.
bool point_counts_for_canvas(const ScreenRect& canvas, ScreenPoint p);

// The index in the frame's events of the release that ends a double-click which opens
// a note's or frame title's editor in this frame's pointer step; none otherwise. The
// key scan leaves the events from there on to the editor. Call inside the canvas child area.
std::optional<std::size_t> double_click_opening_editor(const BoardApp& app, const FrameInput& input,
                                                      const ScreenRect& canvas);

// The view zoomed by `factor` around `anchor` (relative to the canvas's top-left corner),
// the zoom held to 0.02 to 50, so the board point under the anchor stays under it. None
// when the factor is within 2^-23 of 1 or the result would not be finite.
std::optional<View> zoomed_view(const View& view, ScreenPoint anchor, float factor);

// The size a resize by the corner handle gives when the item's bottom-right corner is
// dragged to `corner` (relative to the item's `pos`, board units): images and palettes
// keep the ratio of the press and stay at least 16 screen points wide, frames at least
// 160 x 74, notes at least 80 wide with their height kept. None when the result would
// not be finite.
std::optional<Vec2> resized_size(const Item& item, const gesture::Resize& resize, Vec2 corner, float zoom);

// The stored crop of a box given in displayed fractions of the whole image (x from p0
// to p1, y from q0 to q1): undoes the mirroring and then the quarter turns.
CropRect crop_from_displayed_fractions(const Item& item, float p0, float p1, float q0, float q1);

}  // namespace plume
