#include "app/panels/radial_menu.h"

namespace plume {

void radial_menu(BoardApp&, FrameContext&, const ScreenRect&) {}

}  // namespace plume
