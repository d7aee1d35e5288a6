#pragma once
// Start-up: which board folder to open, the window options, and running the window
// on it.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/window.h"

namespace plume {

// The first argument after the program name, exactly as given; else the newest recent
// board that still exists; else the default board folder. Further arguments are ignored.
std::filesystem::path choose_board_folder(std::span<const std::string> args);

// Title "Plume Deck — {folder}", 1280 x 800, transparent, file drops on, the icon.
WindowOptions window_options(const std::filesystem::path& board_dir);

// The icon carried in the program, decoded; an empty image when it cannot be decoded.
RgbaImage program_icon();

// Called first thing in main, before any thread exists. Where the kernel gives
// transparent huge pages, starts the program again once with glibc's allocator asking
// for them (the started process puts the environment back as the user gave it; when
// that cannot be done the program goes on as it is); then sets the allocator up for
// the large blocks of image views and textures (one arena, large blocks kept in the
// heap when freed, the heap grown in large steps).
void prepare_process_memory(int argc, char** argv);

// The GLIBC_TUNABLES value of the restart from the user's value (null when unset): it
// with huge pages added; nothing when it already says how glibc should use them.
std::optional<std::string> tunables_with_huge_pages(const char* tunables);

// The whole program: returns the process exit code. "--help" prints the usage line
// and gives 0; any other argument starting with "-" prints it on standard error and
// gives 2. Opens no window when the board folder cannot be created (1). When the save
// the closing window made failed, says "plumedeck: could not save {folder}: {error}"
// on standard error and gives 1.
int run_plumedeck(std::span<const std::string> args);

}  // namespace plume
