#pragma once
// The Find more window: similar images from the other boards, and web image search.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// The Find more window, with its state taken out of BoardApp while it draws.
struct FindMoreOutcome {
    bool open = true;
};
FindMoreOutcome find_more_window(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, FindMore& state);

}  // namespace plume
