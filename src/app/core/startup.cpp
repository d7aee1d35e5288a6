/*
 * Starts the program from its arguments. It picks a board folder (the one given, else the first
 * recent board, else the default) and makes its images folder. When a remembered folder cannot be
 * opened it falls back to the default board with a status message. It then runs the window with a
 * factory that builds the BoardApp, reports a close that left changes unsaved on stderr, and exits
 * with 2 for usage errors and 1 for any failure.
 */
#include "app/core/startup.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>

#include "app/core/app_update.h"
#include "app/core/board_switch.h"
#include "base/embedded.h"
#include "board/board_folder.h"
#include "board/user_folders.h"
#include "image/codec.h"

PLUME_EMBEDDED(app_icon)

namespace plume {

inline constexpr std::uint32_t kIconSide = 512;
inline constexpr const char* kUsage = "usage: plumedeck [board-folder]";

std::filesystem::path choose_board_folder(std::span<const std::string> args) {
    // The earlier option check means args[1] here never starts with "-".
    if (args.size() > 1) return std::filesystem::path(args[1]);
    std::vector<std::filesystem::path> recent = load_recent_boards();
    if (!recent.empty()) return recent.front();
    return default_board_dir();
}

Result<StartingBoard> open_starting_board(std::span<const std::string> args) {
    StartingBoard start{choose_board_folder(args), std::nullopt};
    Result<std::filesystem::path> made = ensure_images_folder(start.folder);
    const std::filesystem::path fallback = default_board_dir();
    // The fallback applies only to a folder that was not given on the command line and is not
    // already the default; a folder the user named that fails is an error.
    if (!made && args.size() <= 1 && start.folder != fallback) {
        start.status = "Could not open " + start.folder.string() + " (" + made.error() + "), so the default board is open";
        start.folder = fallback;
        made = ensure_images_folder(start.folder);
    }
    // This covers a named folder that failed and a default board that could not be made either.
    if (!made) return Error{"cannot open board at " + start.folder.string() + ": " + made.error()};
    return start;
}

RgbaImage program_icon() {
    Result<RgbaImage> icon = decode_image(embedded_app_icon(), ImageFormat::Png);
    // An icon that does not decode or is not 512 by 512 gives an empty image.
    if (!icon || icon->width != kIconSide || icon->height != kIconSide) return {};
    return std::move(*icon);
}

WindowOptions window_options(const std::filesystem::path& board_dir) {
    WindowOptions options;
    options.app_name = "plumedeck";
    options.title = window_title(board_dir);
    options.width = 1280;
    options.height = 800;
    // The function itself is passed, so the window decodes the icon only when it asks for it.
    options.icon = program_icon;  // decoding it would hold up the board's start
    options.transparent = true;
    options.accept_file_drops = true;
    return options;
}

int run_plumedeck(std::span<const std::string> args) {
    // An argument that starts with "-" is an option, never a board folder.
    if (args.size() > 1 && args[1].starts_with('-')) {
        if (args[1] == "--help") {
            std::cout << kUsage << "\n";
            return 0;
        }
        std::cerr << kUsage << "\n";
        return 2;
    }
    Result<StartingBoard> start = open_starting_board(args);
    if (!start) {
        std::cerr << "plumedeck: " << start.error() << "\n";
        return 1;
    }
    const std::filesystem::path folder = start->folder;
    add_recent_board(folder);
    std::optional<UnsavedClose> unsaved;
    const std::optional<std::string> status = start->status;
    // The folder and status are captured by value for the factory; unsaved is captured by
    // reference so the host can report a close that left changes behind.
    const Status ran = run_window(window_options(folder), [folder, status, &unsaved]() -> std::unique_ptr<Application> {
        BoardApp app = board_app_new(folder);
        if (status) set_status(app, *status);
        return std::make_unique<BoardAppHost>(std::move(app), &unsaved);
    });
    if (!ran) {
        std::cerr << "Error: " << ran.error() << "\n";
        return 1;
    }
    if (unsaved) {
        if (unsaved->save_failed) {
            std::cerr << "plumedeck: could not save " << unsaved->folder.string() << ": " << unsaved->reason << "\n";
        } else {
            std::cerr << "plumedeck: changes to " << unsaved->folder.string() << " were not saved: " << unsaved->reason << "\n";
        }
        // The window ran, yet changes were lost, so the exit status is still 1.
        return 1;
    }
    return 0;
}

}  // namespace plume
