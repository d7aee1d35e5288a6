#pragma once
// The radial menu held open by Q.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

void radial_menu(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

}  // namespace plume
