#pragma once
// The Find more window: similar images from the other boards, and web image search.
// Not built yet: drawn at its place in the frame, it shows nothing and asks for nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// Opens the Find more window for the first selected image in board order, in `mode`.
// Without a selected image: the status "Select an image to find more like it", and
// nothing else changes. The window itself is not built yet, so a selected image
// opens nothing so far.
void open_find_more(BoardApp& app, FindMoreMode mode);

// The Find more window, with its state taken out of BoardApp while it draws.
struct FindMoreOutcome {
    bool open = true;
};
FindMoreOutcome find_more_window(BoardApp& app, FrameContext& frame, const ScreenRect& canvas, FindMore& state);

}  // namespace plume
