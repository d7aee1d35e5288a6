#pragma once
// Asking for the palettes of the selected images. Each selected Image gets a palette
// job of its own; the replies become Palette items in the frame step that takes in
// palette replies (jobs/replies.h).

#include <cstddef>

#include "app/core/board_app.h"

namespace plume {

// Starts one palette job of `colors` colours per selected Image item (locked and
// pinned ones included) and says so in the status line: "Extracting colors…", or
// "Select images to extract colors from" when no image is selected. A job that cannot
// be started reports "Color extraction failed: {}" with the system's text.
void extract_palette_of_selection(BoardApp& app, std::size_t colors);

}  // namespace plume
