#include "app/core/startup.h"

#include <malloc.h>
#include <unistd.h>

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

namespace {

// Set in the environment of the process started again with huge pages: "-" when the
// user's environment had no GLIBC_TUNABLES, else "=" and its value.
constexpr const char* kRestartMark = "PLUMEDECK_TUNABLES_SET";
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";

// True when the kernel gives transparent huge pages to memory that asks for them.
bool huge_pages_allowed() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

void put_back_tunables(const std::string& mark) {
    if (mark.starts_with('=')) {
        setenv(kTunables, mark.c_str() + 1, 1);
    } else {
        unsetenv(kTunables);
    }
    unsetenv(kRestartMark);
}

// The textures of a software renderer live in the program's own memory: hundreds of
// megabytes touched for the first time while a board opens. Huge pages make that
// several times cheaper, but glibc's allocator asks for them only when told so at
// process start, so the program starts itself again once with that setting. The
// started process puts the environment back as it was, so that programs it starts get
// the user's own; anything that fails leaves the program running as it is.
void restart_with_huge_pages(char** argv) {
    if (const char* mark = std::getenv(kRestartMark)) {
        put_back_tunables(mark);  // this is the started-again process
        return;
    }
    if (!huge_pages_allowed()) return;
    const char* tunables = std::getenv(kTunables);
    const std::optional<std::string> wanted = tunables_with_huge_pages(tunables);
    if (!wanted) return;
    const std::string mark = tunables ? "=" + std::string(tunables) : "-";
    setenv(kRestartMark, mark.c_str(), 1);
    setenv(kTunables, wanted->c_str(), 1);
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) execv(self.c_str(), argv);
    put_back_tunables(mark);  // the restart failed: carry on here
}

// One arena for every thread, and blocks up to glibc's largest mmap threshold taken
// from the heap and kept there when freed: memory a view job has touched and freed then
// serves the texture made on another thread without being touched anew. The heap grows
// a gigabyte at a time (address space only, no memory until touched), so that growing
// it seldom stops the threads that touch new memory meanwhile.
void tune_allocator() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

}  // namespace

std::optional<std::string> tunables_with_huge_pages(const char* tunables) {
    const std::string current = tunables ? tunables : "";
    if (current.find("glibc.malloc.hugetlb") != std::string::npos) return std::nullopt;  // the user's own choice
    return current.empty() ? std::string(kHugePages) : current + ":" + kHugePages;
}

void prepare_process_memory(int argc, char** argv) {
    if (argc > 0) restart_with_huge_pages(argv);
    tune_allocator();
}


inline constexpr std::uint32_t kIconSide = 512;
inline constexpr const char* kUsage = "usage: plumedeck [board-folder]";

std::filesystem::path choose_board_folder(std::span<const std::string> args) {
    if (args.size() > 1) return std::filesystem::path(args[1]);
    std::vector<std::filesystem::path> recent = load_recent_boards();
    if (!recent.empty()) return recent.front();
    return default_board_dir();
}

RgbaImage program_icon() {
    Result<RgbaImage> icon = decode_image(embedded_app_icon(), ImageFormat::Png);
    if (!icon || icon->width != kIconSide || icon->height != kIconSide) return {};
    return std::move(*icon);
}

WindowOptions window_options(const std::filesystem::path& board_dir) {
    WindowOptions options;
    options.app_name = "plumedeck";
    options.title = window_title(board_dir);
    options.width = 1280;
    options.height = 800;
    options.icon = program_icon();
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
    const std::filesystem::path folder = choose_board_folder(args);
    if (Result<std::filesystem::path> made = ensure_images_folder(folder); !made) {
        std::cerr << "plumedeck: cannot open board at " << folder.string() << ": " << made.error() << "\n";
        return 1;
    }
    add_recent_board(folder);
    std::optional<SaveFailure> unsaved;
    const Status ran = run_window(window_options(folder), [folder, &unsaved]() -> std::unique_ptr<Application> {
        return std::make_unique<BoardAppHost>(board_app_new(folder), &unsaved);
    });
    if (!ran) {
        std::cerr << "Error: " << ran.error() << "\n";
        return 1;
    }
    if (unsaved) {
        std::cerr << "plumedeck: could not save " << unsaved->folder.string() << ": " << unsaved->error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace plume
