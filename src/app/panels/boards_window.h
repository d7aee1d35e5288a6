#pragma once
// The Boards window: open, create and switch boards; the watched folder.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

struct BoardsWindowOutcome {
    std::optional<std::filesystem::path> open;  // a board folder to switch to
    bool close_requested = false;
};
BoardsWindowOutcome boards_window(BoardApp& app, FrameContext& frame);

}  // namespace plume
