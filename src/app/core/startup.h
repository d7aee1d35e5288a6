#pragma once
// Start-up: which board folder to open, the window options, and running the window
// on it.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "platform/window.h"

namespace plume {

// The first argument after the program name, exactly as given; else the newest recent
// board that still exists; else the default board folder. Further arguments are ignored.
std::filesystem::path choose_board_folder(std::span<const std::string> args);

// The board the program opens, its folder and images folder made.
struct StartingBoard {
    std::filesystem::path folder;
    std::optional<std::string> status;  // why it is not the board that was chosen
};

// The chosen board with its images folder made. When that fails for the newest recent
// board (no argument was given), the default board instead, with a status naming the
// folder and the reason; the error is the chosen board's for a board named on the
// command line, else the default board's.
Result<StartingBoard> open_starting_board(std::span<const std::string> args);

// Title "Plume Deck — {folder}", 1280 x 800, transparent, file drops on, the icon.
WindowOptions window_options(const std::filesystem::path& board_dir);

// The icon carried in the program, decoded; an empty image when it cannot be decoded.
RgbaImage program_icon();


// The whole program: returns the process exit code. "--help" prints the usage line
// and gives 0; any other argument starting with "-" prints it on standard error and
// gives 2. Opens no window when the board folder cannot be created (1). When the save
// the closing window made failed, says "plumedeck: could not save {folder}: {error}"
// on standard error and gives 1; when the window closed on changes that were not to
// be saved, "plumedeck: changes to {folder} were not saved: {reason}" and 1.
int run_plumedeck(std::span<const std::string> args);

}  // namespace plume
