#pragma once
// The Boards window: names the open board, creates a board beside the default one,
// opens or creates one in any folder, reopens a recent board, and starts or stops
// watching a folder. It never switches boards itself: it returns the folder to open
// and the per-frame update runs the board switch. Its two folder buttons open the
// folder dialog and leave it open; the folder picked reaches the board switch or the
// watch in the frame the dialog answers (folder_dialog.h).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/board_app.h"
#include "platform/application.h"

namespace plume {

struct BoardsWindowOutcome {
    std::optional<std::filesystem::path> open;  // a board folder to switch to
    bool close_requested = false;               // Close, or Escape pressed in this frame
};

// The open board's folder made canonical, or as stored when that fails.
std::filesystem::path current_board_folder(const std::filesystem::path& board_dir);

// True when both name the same folder component by component: redundant separators,
// a trailing separator and "." components do not count; letter case and ".." do.
bool same_folder_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The recent boards, newest first, without the open one.
std::vector<std::filesystem::path> other_recent_boards(std::span<const std::filesystem::path> recent,
                                                       const std::filesystem::path& current);

// The folder "Create" opens for a typed name: the slug of the name beside the default
// board, or none when nothing usable is left (Create is then disabled).
std::optional<std::filesystem::path> new_board_folder(std::string_view name);

// The folder "Watch" starts on: the pasted text without surrounding white space when
// it names an existing folder, else none (Watch is then disabled).
std::optional<std::filesystem::path> pasted_watch_folder(std::string_view input);

// The window's rows; a row that asks for a board sets `request`.
void boards_window_new_board_row(BoardApp& app, FrameContext& frame, std::optional<std::filesystem::path>& request);
void watch_folder_picker_row(BoardApp& app, FrameContext& frame);
void watch_status_row(BoardApp& app);

// The window's contents for the open board's `current` folder.
void boards_window_body(const std::filesystem::path& current, BoardApp& app, FrameContext& frame,
                        std::optional<std::filesystem::path>& request, bool& close);

// The window, centred on the program's window and fixed in place.
BoardsWindowOutcome boards_window(BoardApp& app, FrameContext& frame);

}  // namespace plume
