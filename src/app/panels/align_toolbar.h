#pragma once
// The align toolbar under the selection.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// Anchored with its top-left corner at (canvas centre x - 250, canvas bottom - 64).
void align_toolbar(BoardApp& app, FrameContext& frame, ScreenPoint top_left);

}  // namespace plume
