#pragma once
// Opening another board in the running window.

#include <filesystem>
#include <string>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

// "Plume Deck — {folder}", the folder as given.
std::string window_title(const std::filesystem::path& board_dir);

// Checks that the folder and its images folder can be made (else the status
// "Can't open {}: {}" and nothing else changes), ends a running text edit, leaves the
// board at once when nothing of it is unsaved, else saves and prunes it (when that
// save fails the board stays open as it is, nothing is made, and the status says
// "Can't open {}: this board's changes could not be saved ({}), so it stays open"),
// then makes the folders, loads the new board and resets everything bound to the old
// one. The search bar, the Tags and Export PNG windows, a running export and the
// colour picker stay.
void open_board(BoardApp& app, FrameContext& frame, const std::filesystem::path& folder);

// Gives freed memory back to the system at the times a board switch set, and asks for
// a frame at the next of them.
void give_back_memory_when_due(BoardApp& app, const RepaintHandle& repaint);

}  // namespace plume
