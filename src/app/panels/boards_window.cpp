#include "app/panels/boards_window.h"

namespace plume {

BoardsWindowOutcome boards_window(BoardApp&, FrameContext&) { return {}; }

}  // namespace plume
