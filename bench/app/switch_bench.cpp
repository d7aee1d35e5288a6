// The time to the first picture of a small board (3 photos of 1600 x 1200) opened by a
// board switch while a board of 240 photos of 4000 x 3000 is still loading, against
// opening that small board fresh: a new BoardApp on it, up to its first picture. Both
// run the program's whole frame headless, frames drawn as the program's loop draws
// them (frame_loop.h); a picture counts once its view texture is Loaded and drawn in a
// frame. The switch is made once a tenth of the large board's views have come in, with
// every decode thread busy on its photos and the rest of them queued. The two are
// measured one after the other in rounds, and the medians are compared.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/board_app.h"
#include "app/jobs/jobs.h"
#include "app/jobs/view_images.h"
#include "app/jobs/view_textures.h"
#include "base/process_memory.h"
#include "board/board_folder.h"
#include "frame_loop.h"
#include "frame_times.h"
#include "support/image_encoders.h"
#include "base/thread_priority.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kLargePhotos = 240;
constexpr std::uint32_t kLargeWidth = 4000, kLargeHeight = 3000;
constexpr int kSmallPhotos = 3;
constexpr std::uint32_t kSmallWidth = 1600, kSmallHeight = 1200;
constexpr std::size_t kLoadedBeforeSwitch = kLargePhotos / 10;
constexpr int kRounds = 5;

// A photo-like picture: gradients under strong grain, so that it decodes as a photo of
// its size does, with a flat block in the middle whose colour is the photo's own (the
// store names files by their content).
std::vector<std::uint8_t> make_photo(std::uint32_t width, std::uint32_t height, int index) {
    RgbaImage image(width, height);
    std::uint32_t seed = 0x9E3779B9u * std::uint32_t(index + 1);
    const std::uint8_t mark[3] = {std::uint8_t(40 + index % 10 * 18), std::uint8_t(40 + index / 10 % 10 * 18),
                                  std::uint8_t(40 + index / 100 * 18)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[3] = 255;
            if (x > width * 3 / 8 && x < width * 5 / 8 && y > height * 3 / 8 && y < height * 5 / 8) {
                p[0] = mark[0], p[1] = mark[1], p[2] = mark[2];
                continue;
            }
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 26) - 32;
            p[0] = std::uint8_t(std::clamp(int(x * 255 / width) + noise, 0, 255));
            p[1] = std::uint8_t(std::clamp(int(y * 255 / height) + noise / 2, 0, 255));
            p[2] = std::uint8_t(std::clamp(int((x + y) / 8 % 256) - noise, 0, 255));
        }
    }
    return testing::jpeg_bytes(image, 90);
}

// A board of `count` photos of `width` x `height` in a grid that fills the canvas at
// zoom 1, the photos made on every core. The mean file size.
double make_board(const fs::path& dir, int count, std::uint32_t width, std::uint32_t height, int first_index) {
    (void)ensure_images_folder(dir);
    std::vector<std::string> names(static_cast<std::size_t>(count));
    std::atomic<std::uint64_t> bytes{0};
    bench::on_every_core(count, [&](int i) {
        const std::vector<std::uint8_t> jpeg = make_photo(width, height, first_index + i);
        bytes += jpeg.size();
        names[std::size_t(i)] = store_imported_file(dir, jpeg, "jpg").value();
    });
    const int columns = int(std::ceil(std::sqrt(double(count) * 1.6)));
    const int rows = (count + columns - 1) / columns;
    const float aspect = float(height) / float(width);
    const float cell = std::min(1260.0f / float(columns), 780.0f / float(rows) / aspect);
    Board board;
    for (int i = 0; i < count; ++i) {
        Item item;
        item.id = board.next_id++;
        item.file = names[std::size_t(i)];
        item.pos = {10.0f + float(i % columns) * cell, 10.0f + float(i / columns) * cell * aspect};
        item.size = {cell - 4.0f, (cell - 4.0f) * aspect};
        board.items.push_back(std::move(item));
    }
    (void)save_board_json(dir, board);
    return double(bytes) / count;
}

struct World : bench::HeadlessFrame {
    World() : HeadlessFrame("plumedeck-switch-bench") {
        bench::use_private_home(dir / "home");  // the recent boards the switch records
        large = dir / "large";
        small = dir / "small";
        large_bytes = make_board(large, kLargePhotos, kLargeWidth, kLargeHeight, 0);
        small_bytes = make_board(small, kSmallPhotos, kSmallWidth, kSmallHeight, kLargePhotos);
    }
    fs::path large;
    fs::path small;
    double large_bytes = 0;
    double small_bytes = 0;
};

World& world() {
    static World w;
    return w;
}

// How the jobs unfinished go down after the switch, looked at every fifth of a
// millisecond from a thread of its own: the board left's queued view jobs are dropped
// as soon as a decode thread comes free (the count falls from hundreds to about a
// dozen), and the decodes under way end one by one. Read once it is stopped.
class DecodeWatch {
public:
    explicit DecodeWatch(bench::SteadyTime from) : from_(from), thread_([this] { run(); }) {}
    ~DecodeWatch() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::pair<double, std::size_t>> unfinished;   // (ms since `from`, jobs unfinished) at each change

private:
    void run() {
        std::size_t last = SIZE_MAX;
        while (!stop_) {
            const double ms = bench::ms_between(from_, std::chrono::steady_clock::now());
            const std::size_t now = jobs_unfinished();
            if (now != last) unfinished.emplace_back(ms, now);
            last = now;
            std::this_thread::sleep_for(200us);
        }
    }
    bench::SteadyTime from_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Round {
    double fresh_ms = 0;        // new BoardApp on the small board to its first picture drawn
    double switched_ms = 0;     // start of the switch's frame to the small board's first picture drawn
    std::string switch_frame;   // the frame that switched, described
    std::size_t loaded_at_switch = 0;
    std::size_t jobs_at_switch = 0;       // view jobs of the large board queued or running then
    std::size_t frames_to_picture = 0;    // frames after the switch's, up to the picture's
    double longest_after_switch_ms = 0;   // the longest of those frames
    double thread_free_ms = -1;           // from the switch's start until a decode thread came free
    double picture_frame_start_ms = 0;    // from the switch's start to the start of the frame that drew
    std::string unfinished;               // "ms:jobs" at each change in the jobs unfinished
};
std::vector<Round> rounds;

std::optional<std::string> measure_fresh(World& w, Round& r) {
    if (auto ended = bench::wait_for_jobs_to_end(); !ended) return ended.message();
    bench::FrameLoop loop(w);
    const bench::SteadyTime start = std::chrono::steady_clock::now();
    BoardApp app = board_app_new(w.small);
    request_view_textures_in(app, loop.canvas(), loop.repaint());  // what the program starts before its window
    bench::LoopFrame last = loop.frame(app);
    const bool shown = last.views_drawn > 0 || loop.frames_until(app, start + 120s, [&](const bench::LoopFrame& f) {
        last = f;
        return f.views_drawn > 0;
    });
    if (!shown) return "the small board's pictures never showed";
    r.fresh_ms = bench::ms_between(start, last.end);
    if (auto ended = bench::wait_for_jobs_to_end(); !ended) return ended.message();
    return std::nullopt;
}

std::optional<std::string> measure_switch(World& w, Round& r) {
    if (auto ended = bench::wait_for_jobs_to_end(); !ended) return ended.message();
    bench::FrameLoop loop(w);
    BoardApp app = board_app_new(w.large);
    request_view_textures_in(app, loop.canvas(), loop.repaint());
    const bench::SteadyTime opened = std::chrono::steady_clock::now();
    (void)loop.frame(app);
    if (!loop.frames_until(app, opened + 300s, [&](const bench::LoopFrame&) {
            return bench::loaded_views(app) >= kLoadedBeforeSwitch;
        })) {
        return "the large board's views never came in";
    }
    r.loaded_at_switch = bench::loaded_views(app);
    r.jobs_at_switch = jobs_unfinished();
    // The Boards window's Enter: the frame opens the other board at its step for it.
    app.switch_pending = w.small;
    FrameInput enter;
    enter.pointer = ScreenPoint{640, 400};
    enter.pointer_delta = ScreenPoint{1, 0};
    DecodeWatch watch(std::chrono::steady_clock::now());
    const bench::LoopFrame switched = loop.frame(app, enter);
    if (app.board_dir != w.small) return "the switch did not happen";
    r.switch_frame = switched.describe();
    bench::LoopFrame last = switched;
    const bool shown = loop.frames_until(app, switched.start + 300s, [&](const bench::LoopFrame& f) {
        last = f;
        ++r.frames_to_picture;
        r.longest_after_switch_ms = std::max(r.longest_after_switch_ms, f.ms());
        return f.views_drawn > 0;
    });
    if (!shown) return "the small board's pictures never showed after the switch";
    r.switched_ms = bench::ms_between(switched.start, last.end);
    r.picture_frame_start_ms = bench::ms_between(switched.start, last.start);
    watch.stop();
    // Once its queue is dropped, the board left has at most a decode under way on each
    // decode thread (one a core).
    const std::size_t after_drop = std::size_t(background_cores()) + kSmallPhotos;
    for (const auto& [ms, jobs] : watch.unfinished) {
        if (jobs > after_drop) continue;
        if (r.thread_free_ms < 0) r.thread_free_ms = ms;
        char change[32];
        std::snprintf(change, sizeof change, " %.0f:%zu", ms, jobs);
        r.unfinished += change;
    }
    if (auto ended = bench::wait_for_jobs_to_end(); !ended) return ended.message();
    return std::nullopt;
}

void BM_switch_during_load_vs_fresh_open(benchmark::State& state) {
    (void)world();
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            Round r;
            if (auto error = measure_fresh(world(), r)) {
                state.SkipWithError(error->c_str());
                return;
            }
            if (auto error = measure_switch(world(), r)) {
                state.SkipWithError(error->c_str());
                return;
            }
            rounds.push_back(r);
        }
        state.SetIterationTime(rounds.back().switched_ms / 1000.0);
    }
    std::vector<double> fresh, switched;
    for (const Round& r : rounds) {
        fresh.push_back(r.fresh_ms);
        switched.push_back(r.switched_ms);
    }
    bench::g_ms["fresh"] = bench::percentile(fresh, 0.5);
    bench::g_ms["switched"] = bench::percentile(switched, 0.5);
}

BENCHMARK(BM_switch_during_load_vs_fresh_open)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One view of the first photo of a board on one thread, at the size the board shows it:
// the fastest of three.
double view_ms(const fs::path& board) {
    const LoadedBoard loaded = load_board(board);
    const Item& item = loaded.board.items.front();
    const PixelSize shown{std::uint32_t(std::ceil(item.size.x)), std::uint32_t(std::ceil(item.size.y))};
    const fs::path file = image_path(board, item.file).value();
    double fastest = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ViewImageResult view = build_view_image(file, ViewMode::Plain, nullptr, shown, false);
        benchmark::DoNotOptimize(view);
        const double ms = bench::ms_between(start, std::chrono::steady_clock::now());
        fastest = i == 0 ? ms : std::min(fastest, ms);
    }
    return fastest;
}

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    // Measured with the allocator set up as the program sets it up.
    plume::prepare_process_memory(argc, argv);
    if (!plume::bench::run_benchmarks(argc, argv, "switched", "fresh")) return 0;
    const plume::World& w = plume::world();
    std::printf("large board: %d photos of %u x %u, %.1f MiB each; small board: %d photos of %u x %u, %.1f MiB each\n",
                plume::kLargePhotos, plume::kLargeWidth, plume::kLargeHeight, w.large_bytes / (1 << 20),
                plume::kSmallPhotos, plume::kSmallWidth, plume::kSmallHeight, w.small_bytes / (1 << 20));
    std::printf("one view on one thread, at the size its board shows it: %.1f ms for a large photo, %.1f ms for a "
                "small one\n",
                plume::view_ms(w.large), plume::view_ms(w.small));
    for (std::size_t i = 0; i < plume::rounds.size(); ++i) {
        const plume::Round& r = plume::rounds[i];
        std::printf("round %zu: fresh open %.1f ms; switch %.1f ms (%zu views loaded and %zu jobs unfinished at the "
                    "switch; the switch's frame %s, then %zu frames, the longest %.1f ms)\n",
                    i + 1, r.fresh_ms, r.switched_ms, r.loaded_at_switch, r.jobs_at_switch, r.switch_frame.c_str(),
                    r.frames_to_picture,
                    r.longest_after_switch_ms);
        std::printf("  a decode thread came free (the board left's queue dropped) %.0f ms after the switch began; the "
                    "frame that drew started at %.0f ms; jobs unfinished (ms:count):%s\n",
                    r.thread_free_ms, r.picture_frame_start_ms, r.unfinished.c_str());
    }
    auto& ms = plume::bench::g_ms;
    std::printf("first picture, medians: after the switch %.1f ms, fresh open %.1f ms\n", ms["switched"], ms["fresh"]);
    plume::bench::print_ratio("switch_during_load_vs_fresh_open", "switched", "fresh");
    return 0;
}
