#pragma once
// Opening another board in the running window.

#include <filesystem>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// "Plume Deck — {folder}", the folder as given.
std::string window_title(const std::filesystem::path& board_dir);

// Creates the folder and its images folder (else the status "Can't open {}: {}" and
// nothing else changes), ends a running text edit, saves and prunes the board being
// left (when that save fails the board stays open as it is, with the status
// "Save failed: {}"), loads the new one and resets everything bound to the old board. The search
// bar, the Tags and Export PNG windows, a running export and the colour picker stay.
void open_board(BoardApp& app, FrameContext& frame, const std::filesystem::path& folder);

}  // namespace plume
