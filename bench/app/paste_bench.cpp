// The paste command for a 6000 x 4000 PNG that another program (xclip, on a private
// Xvfb) serves on the clipboard: reading it (INCR), decoding it, encoding the PNG that
// is stored and placing the item, against one decode of the same PNG. A paste should
// cost a few decodes at most, not a frozen window for seconds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <atomic>
#include <algorithm>

#include "app/core/board_app.h"
#include "app/edit/import.h"
#include "app/jobs/jobs.h"
#include "board/board_folder.h"
#include "headless_frame.h"
#include "image/codec.h"
#include "platform/clipboard.h"
#include "x11_session.h"
#include "base/thread_priority.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

// A photo-like picture: gradients with noise, so that its PNG is tens of megabytes.
RgbaImage picture() {
    RgbaImage image(kWidth, kHeight);
    std::uint32_t seed = 0x9E3779B9u;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t* p = image.at(x, y);
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            p[0] = std::uint8_t((x * 255 / kWidth + noise) & 255);
            p[1] = std::uint8_t((y * 255 / kHeight + noise) & 255);
            p[2] = std::uint8_t(((x + y) / 32 + noise) & 255);
            p[3] = 255;
        }
    }
    return image;
}

struct World {
    World() {
        root = fs::temp_directory_path() / ("plumedeck-paste-bench-" + std::to_string(std::random_device{}()));
        board = root / "board";
        (void)ensure_images_folder(board);
        png = *encode_png(picture());
        const fs::path file = root / "picture.png";
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
        setenv("DISPLAY", x.display_name().c_str(), 1);
        Display* d = x.display();
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        owner = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i",
                                     file.string()},
            std::map<std::string, std::string>{{"DISPLAY", x.display_name()}});
        (void)testing::wait_until([&] { return XGetSelectionOwner(d, clipboard) != None; }, 10s);
        app = board_app_new(board);
        app.board.view.zoom = 0.05f;  // the item keeps its size: the same work each time
    }
    ~World() {
        owner.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    testing::XServer x;
    fs::path root;
    fs::path board;
    std::vector<std::uint8_t> png;
    std::unique_ptr<testing::ChildProcess> owner;
    BoardApp app;
};

World& world() {
    static World w;
    return w;
}

// One paste, from the command to the item on the board: the job reads the clipboard and
// stores the picture, and the frame step places it once the job has replied.
void paste_once(World& w, benchmark::State& state) {
    const ScreenRect canvas{{0, 0}, {1280, 800}};
    paste_from_clipboard(w.app, canvas, canvas.center(), std::nullopt);
    while (jobs_unfinished() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    take_in_imports(w.app, canvas);
    if (w.app.board.items.size() != 1) {
        state.SkipWithError(("the paste placed no item: " + (w.app.status ? w.app.status->text : "no status")).c_str());
    }
    w.app.board.items.clear();
    w.app.undo_stack.clear();
}

void BM_PasteFromClipboard(benchmark::State& state) {
    World& w = world();
    bench::measure(state, "paste", 1.0, [&] { paste_once(w, state); });
}

// The same paste with one busy loop per core: it must come through every time.
void BM_PasteUnderLoad(benchmark::State& state) {
    World& w = world();
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
    for (unsigned i = 0; i < usable_cores(); ++i) {
        loops.emplace_back([&stop] {
            volatile std::uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    }
    bench::measure(state, "paste_under_load", 1.0, [&] { paste_once(w, state); });
    stop = true;
    for (std::thread& loop : loops) loop.join();
}

void BM_DecodePng(benchmark::State& state) {
    World& w = world();
    bench::measure(state, "decode", 1.0, [&] {
        Result<RgbaImage> image = decode_image(w.png);
        benchmark::DoNotOptimize(image);
    });
}

BENCHMARK(BM_PasteFromClipboard)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PasteUnderLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    if (plume::bench::run_benchmarks(argc, argv, "paste", "decode")) {
        auto& under_load = plume::bench::g_ms;
        std::printf("the same paste with one busy loop per core: %.1f ms\n", under_load["paste_under_load"]);
        auto& ms = plume::bench::g_ms;
        std::printf("paste of a %ux%u PNG (%.1f MB) from the clipboard: %.1f ms; one decode of it: %.1f ms\n",
                    plume::kWidth, plume::kHeight, double(plume::world().png.size()) / 1e6, ms["paste"],
                    ms["decode"]);
        plume::bench::print_ratio("paste_vs_decode", "paste", "decode", 2);
        plume::bench::print_ratio("paste_under_load_vs_quiet", "paste_under_load", "paste", 2);
    }
    return 0;
}
