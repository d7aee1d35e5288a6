#include "app/watch/watch.h"

namespace plume {

void poll_watched_folder(BoardApp&, FrameContext&) {}

}  // namespace plume
