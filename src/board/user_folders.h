#pragma once
// Per-user folders: the default board, the folder of boards and recent.json.
// On Linux the data folder is $XDG_DATA_HOME/plumedeck (default ~/.local/share/plumedeck)
// and the configuration folder $XDG_CONFIG_HOME/plumedeck (default ~/.config/plumedeck).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plume {

// <data>/default, or the relative "plumedeck-board" without per-user folders.
std::filesystem::path default_board_dir();
// The parent of default_board_dir(): the data folder, the empty path for the relative
// default, "." when the default has no parent.
std::filesystem::path boards_root_dir();
// The folder name for a typed board name, or none when nothing usable is left.
std::optional<std::string> board_name_slug(std::string_view name);
// How a folder is named on screen: its last component, or the whole path.
std::string folder_display_name(const std::filesystem::path& folder);
// <config>/recent.json, or none without per-user folders.
std::optional<std::filesystem::path> recent_file_path();
// The recent board folders that still exist as folders, newest first.
std::vector<std::filesystem::path> load_recent_boards();
// Moves the folder (made canonical) to the front of the list and writes it; silent.
void add_recent_board(const std::filesystem::path& folder);

}  // namespace plume
