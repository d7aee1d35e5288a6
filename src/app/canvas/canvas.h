#pragma once
// The canvas: its input pass and its painter, each run once per frame inside the
// child area "canvas" over the canvas rectangle.

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// The canvas input pass: keyboard commands, dropped files, zoom and pointer gestures.
// Its body comes with the keyboard and pointer commands; until then the canvas takes
// no input.
void handle_board_input(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

// Paints the board into the current window's draw list, clipped to the canvas. Image
// items that lie on the canvas request their view texture and show it, a gray
// placeholder while it is made, or the error that stopped it.
void paint_board(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

}  // namespace plume
