#pragma once
// The watched folder: new image files in it are imported into a frame on the board.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// Lists the watched folder and imports what became ready.
void poll_watched_folder(BoardApp& app, FrameContext& frame);

}  // namespace plume
