#pragma once
// The search bar over the canvas.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// The search bar, with its query taken out of BoardApp while it draws.
struct SearchBarOutcome {
    bool open = true;
};
SearchBarOutcome search_bar(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, std::string& query);

}  // namespace plume
