#pragma once
// The Tags window: tags of the selection.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

void tags_window(BoardApp& app, FrameContext& frame);

}  // namespace plume
