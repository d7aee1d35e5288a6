#include "app/panels/align_toolbar.h"

namespace plume {

void align_toolbar(BoardApp&, FrameContext&, ScreenPoint) {}

}  // namespace plume
