// The canvas input pass is not built yet: until it is, the canvas takes no input.
#include "app/canvas/canvas.h"

namespace plume {

void handle_board_input(BoardApp&, FrameContext&, const ScreenRect&) {}

}  // namespace plume
