#include "app/panels/find_more_window.h"

namespace plume {

FindMoreOutcome find_more_window(BoardApp&, FrameContext&, const ScreenRect&, FindMore&) { return {}; }

}  // namespace plume
