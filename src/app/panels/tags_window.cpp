#include "app/panels/tags_window.h"

namespace plume {

void tags_window(BoardApp&, FrameContext&) {}

}  // namespace plume
