// The longest frame while 24 dropped PNGs of about 24 MB each (3000 x 2000, noisy RGBA)
// are imported, from the drop's frame until all 24 items are on the board, against a
// frame of the same board once loaded with nothing happening. The program's whole frame
// runs headless, frames drawn as the program's loop draws them (frame_loop.h). Each
// round drops the files on an empty board of its own; the medians of the rounds are
// compared. The frames that follow, while the new items' views load, are reported too.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/board_app.h"
#include "app/edit/import.h"
#include "app/jobs/view_textures.h"
#include "base/process_memory.h"
#include "board/board_folder.h"
#include "frame_loop.h"
#include "frame_times.h"
#include "image/codec.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kFiles = 24;
constexpr std::uint32_t kWidth = 3000, kHeight = 2000;
constexpr int kRounds = 3;
constexpr int kLoadedFrames = 30;

// Noise in every channel, so that the PNG is as large as its pixels.
std::vector<std::uint8_t> make_png(int index) {
    RgbaImage image(kWidth, kHeight);
    std::uint32_t seed = 0x9E3779B9u * std::uint32_t(index + 1);
    for (std::uint8_t& byte : image.pixels) {
        seed = seed * 1664525u + 1013904223u;
        byte = std::uint8_t(seed >> 24);
    }
    return encode_png(image, PngEffort::Fast).value();
}

struct World : bench::HeadlessFrame {
    World() : HeadlessFrame("plumedeck-drop-bench") {
        bench::use_private_home(dir / "home");
        const fs::path drops = dir / "drops";
        fs::create_directories(drops);
        files.resize(kFiles);
        std::atomic<std::uint64_t> bytes{0};
        bench::on_every_core(kFiles, [&](int i) {
            const std::vector<std::uint8_t> png = make_png(i);
            bytes += png.size();
            const fs::path file = drops / ("drop-" + std::to_string(i) + ".png");
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            files[std::size_t(i)] = file;
        });
        file_bytes = double(bytes) / kFiles;
    }
    std::vector<fs::path> files;
    double file_bytes = 0;
};

World& world() {
    static World w;
    return w;
}

// A board folder of its own for one drop, removed with everything stored in it.
struct ScratchBoard {
    explicit ScratchBoard(fs::path folder) : dir(std::move(folder)) { (void)ensure_images_folder(dir); }
    ~ScratchBoard() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    ScratchBoard(const ScratchBoard&) = delete;
    ScratchBoard& operator=(const ScratchBoard&) = delete;
    fs::path dir;
};

// Lets the program's start-up frames on its empty board end, then drops the files near
// the top-left corner, so that every item lands on the screen: the drop's frame.
std::optional<bench::LoopFrame> drop_files(World& w, bench::FrameLoop& loop, BoardApp& app) {
    (void)loop.frame(app);
    if (!loop.settle(app, 300ms, std::chrono::steady_clock::now() + 60s)) return std::nullopt;
    FrameInput drop;
    drop.dropped_files = w.files;
    drop.pointer = ScreenPoint{250, 150};
    return loop.frame(app, drop);
}

struct Round {
    double import_ms = 0;                      // from the drop's frame to the end of the frame that placed the items
    std::vector<bench::LoopFrame> import_frames;  // the frames of that time, the drop's first
    std::size_t longest = 0;                   // the index of the longest of them
    std::vector<double> loading_frames;        // the frames after, while the items' views load, ms
    double loaded_ms = 0;                      // the median frame of the loaded board
    double longest_ms() const { return import_frames[longest].ms(); }
};
std::vector<Round> rounds;

std::optional<std::string> measure(World& w, int index, Round& r) {
    if (auto ended = bench::wait_for_jobs_to_end(); !ended) return ended.message();
    const ScratchBoard board(w.dir / ("board-" + std::to_string(index)));
    {
        bench::FrameLoop loop(w);
        BoardApp app = board_app_new(board.dir);
        const std::optional<bench::LoopFrame> dropped = drop_files(w, loop, app);
        if (!dropped) return "the empty board never settled";
        r.import_frames.push_back(*dropped);
        const bool placed = app.board.items.size() == std::size_t(kFiles) ||
                            loop.frames_until(app, dropped->start + 300s, [&](const bench::LoopFrame& f) {
                                r.import_frames.push_back(f);
                                return app.board.items.size() >= std::size_t(kFiles);
                            });
        if (!placed) return "the dropped files never came on the board";
        if (app.board.items.size() != std::size_t(kFiles)) return "not every dropped file came on the board";
        r.import_ms = bench::ms_between(dropped->start, r.import_frames.back().end);
        for (std::size_t i = 0; i < r.import_frames.size(); ++i) {
            if (r.import_frames[i].ms() > r.longest_ms()) r.longest = i;
        }

        // The views come in, the autosave writes the board, and the frames stop.
        if (!loop.settle(app, 500ms, std::chrono::steady_clock::now() + 300s,
                         [&](const bench::LoopFrame& f) { r.loading_frames.push_back(f.ms()); })) {
            return "the board never settled after the import";
        }
        if (bench::loaded_views(app) != std::size_t(kFiles)) return "not every view came in";
        std::vector<double> loaded;
        for (int i = 0; i < kLoadedFrames; ++i) loaded.push_back(loop.frame(app).ms());
        r.loaded_ms = bench::percentile(loaded, 0.5);
    }
    if (auto ended = bench::wait_for_jobs_to_end(); !ended) return ended.message();
    return std::nullopt;
}

// One more drop whose placing frame is taken apart: once the import's reply waits, the
// items are placed (the frame's import step), then the views of what is on the screen
// are asked for (what painting the new items starts), then the frame runs with nothing
// of either left to do.
struct Part {
    bench::ThreadUse use;
    double ms = 0;
};
struct Split {
    Part placing, starting_views, rest;
};
std::optional<Split> split;

template <typename Work>
Part timed(Work&& work) {
    const bench::ThreadUse before = bench::ThreadUse::now();
    const auto start = std::chrono::steady_clock::now();
    work();
    Part part;
    part.ms = bench::ms_between(start, std::chrono::steady_clock::now());
    part.use = bench::ThreadUse::now() - before;
    return part;
}

std::optional<std::string> measure_split(World& w) {
    if (auto ended = bench::wait_for_jobs_to_end(); !ended) return ended.message();
    const ScratchBoard board(w.dir / "board-split");
    {
        bench::FrameLoop loop(w);
        BoardApp app = board_app_new(board.dir);
        if (!drop_files(w, loop, app)) return "the empty board never settled";
        const testing::Waited replied = testing::wait_for("the import's reply", [&](std::string& seen) {
            seen = "none yet";
            return app.import_channel.has_waiting();
        }, {std::chrono::milliseconds(300s), 1ms});
        if (!replied) return replied.message();
        Split parts;
        parts.placing = timed([&] { take_in_imports(app, loop.canvas()); });
        if (app.board.items.size() != std::size_t(kFiles)) return "the split drop placed the wrong number of items";
        parts.starting_views = timed([&] { request_view_textures_in(app, loop.canvas(), loop.repaint()); });
        const bench::LoopFrame rest = loop.frame(app);
        parts.rest = Part{rest.use, rest.ms()};
        split = parts;
        if (!loop.settle(app, 500ms, std::chrono::steady_clock::now() + 300s)) return "the split drop never settled";
    }
    if (auto ended = bench::wait_for_jobs_to_end(); !ended) return ended.message();
    return std::nullopt;
}

void BM_drop_frame_vs_loaded_frame(benchmark::State& state) {
    (void)world();
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            Round r;
            if (auto error = measure(world(), i, r)) {
                state.SkipWithError(error->c_str());
                return;
            }
            rounds.push_back(std::move(r));
        }
        state.SetIterationTime(rounds.back().import_ms / 1000.0);
        if (auto error = measure_split(world())) {
            state.SkipWithError(error->c_str());
            return;
        }
    }
    std::vector<double> longest, loaded;
    for (const Round& r : rounds) {
        longest.push_back(r.longest_ms());
        loaded.push_back(r.loaded_ms);
    }
    bench::g_ms["drop"] = bench::percentile(longest, 0.5);
    bench::g_ms["loaded"] = bench::percentile(loaded, 0.5);
}

BENCHMARK(BM_drop_frame_vs_loaded_frame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    plume::prepare_process_memory(argc, argv);
    if (!plume::bench::run_benchmarks(argc, argv, "drop", "loaded")) return 0;
    std::printf("%d dropped PNGs of %u x %u, %.1f MB each\n", plume::kFiles, plume::kWidth, plume::kHeight,
                plume::world().file_bytes / 1e6);
    for (std::size_t i = 0; i < plume::rounds.size(); ++i) {
        const plume::Round& r = plume::rounds[i];
        std::string frames;
        for (const plume::bench::LoopFrame& f : r.import_frames) {
            char text[16];
            std::snprintf(text, sizeof text, " %.2f", f.ms());
            frames += text;
        }
        const char* which = r.longest == 0                           ? "the drop's"
                            : r.longest + 1 == r.import_frames.size() ? "the one that placed the items"
                                                                      : "one between";
        std::printf("round %zu: all on the board %.0f ms after the drop; its %zu frames (ms):%s; the longest, %s: %s; "
                    "then %zu frames while the views load, the longest %.2f ms; loaded board frame %.3f ms\n",
                    i + 1, r.import_ms, r.import_frames.size(), frames.c_str(), which,
                    r.import_frames[r.longest].describe().c_str(), r.loading_frames.size(),
                    plume::bench::percentile(r.loading_frames, 1.0), r.loaded_ms);
    }
    if (const auto& s = plume::split) {
        const auto part = [](const plume::Part& p) {
            char text[128];
            std::snprintf(text, sizeof text, "%.3f ms (cpu %.3f ms, %ld waits, %ld preemptions)", p.ms, p.use.cpu_ms,
                          p.use.waits, p.use.preemptions);
            return std::string(text);
        };
        std::printf("the placing frame taken apart: placing the %d items %s; starting their view jobs %s; the rest "
                    "of the frame %s\n",
                    plume::kFiles, part(s->placing).c_str(), part(s->starting_views).c_str(), part(s->rest).c_str());
    }
    auto& ms = plume::bench::g_ms;
    std::printf("longest frame of the import %.3f ms, loaded board frame %.3f ms (medians of the rounds)\n", ms["drop"],
                ms["loaded"]);
    plume::bench::print_ratio("drop_frame_vs_loaded_frame", "drop", "loaded");
    return 0;
}
