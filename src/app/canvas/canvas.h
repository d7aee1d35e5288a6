#pragma once
// The canvas: its input pass and its painter, each run once per frame inside the
// child area "canvas" over the canvas rectangle.

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// The canvas input pass, in this order: dropped files, the frame's key and paste events
// (skipped while a widget has the keyboard focus), the paste, wheel zoom, and pointer
// presses, gestures, releases and double-clicks. Keeps no state between frames.
void handle_board_input(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

// Paints the board into the current window's draw list, clipped to the canvas. Image
// items that lie on the canvas request their view texture and show it, a gray
// placeholder while it is made, or the error that stopped it.
void paint_board(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

}  // namespace plume
