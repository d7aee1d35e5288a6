#include "app/panels/search_bar.h"

namespace plume {

SearchBarOutcome search_bar(BoardApp&, FrameContext&, const ScreenRect&, std::string&) { return {}; }

}  // namespace plume
