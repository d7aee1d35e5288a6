// Time from start to the first frame that shows every image of a board of 100
// generated 3000 x 2000 JPEGs, and the peak memory of that run, measured on the real
// program in a real window (a private Xvfb with Mesa's software renderer).
//
// Baselines, measured in the same run: the floor of this machine, decoding every file
// on all cores plus touching for the first time as much new memory as the textures
// hold (every level of each texture's mipmap chain), on all cores, with the program's
// own allocator settings; decoding alone, which is all the first frame needs to cost
// when views are made at the size the screen shows them; and the bytes of those
// textures at full size. While the board loads the
// program writes the time of each frame (PLUMEDECK_FRAME_TIMES); the 90th percentile
// of those frames is set against the median frame of the loaded board, drawn for
// pointer moves. The floor and the program are measured in three rounds, one after
// the other, and each ratio printed is the median of the rounds'.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame_times.h"
#include "app/core/startup.h"
#include "base/process_memory.h"
#include "board/board_folder.h"
#include "image/codec.h"
#include "support/image_encoders.h"
#include "x11_session.h"
#include "base/thread_priority.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kImages = 100;
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;
constexpr int kColumns = 10;
constexpr int kScreenWidth = 1280;  // the screen of the benchmark's X server
constexpr int kScreenHeight = 1024;

struct Cell {
    Vec2 pos;
    Vec2 size;
    std::array<std::uint8_t, 3> color;  // the colour of the picture's centre block
};

std::array<std::uint8_t, 3> color_of(int i) {
    // Distinct, saturated and never near the gray of a placeholder.
    const float h = float((i * 37) % 360) / 60.0f;
    const float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
    float r = 0, g = 0, b = 0;
    switch (int(h)) {
        case 0: r = 1, g = x; break;
        case 1: r = x, g = 1; break;
        case 2: g = 1, b = x; break;
        case 3: g = x, b = 1; break;
        case 4: r = x, b = 1; break;
        default: r = 1, b = x; break;
    }
    auto byte = [](float v) { return std::uint8_t(std::lround(30 + v * 200)); };
    return {byte(r), byte(g), byte(b)};
}

// A photo-like picture: gradients with noise, and a flat block in the middle.
std::vector<std::uint8_t> make_jpeg(int index) {
    const auto block = color_of(index);
    RgbaImage image(kWidth, kHeight);
    std::uint32_t seed = 0x9E3779B9u * std::uint32_t(index + 1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = image.at(std::uint32_t(x), std::uint32_t(y));
            p[3] = 255;
            const bool inside = x > kWidth / 4 && x < kWidth * 3 / 4 && y > kHeight / 4 && y < kHeight * 3 / 4;
            if (inside) {
                p[0] = block[0], p[1] = block[1], p[2] = block[2];
                continue;
            }
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27) - 16;
            p[0] = std::uint8_t(std::clamp(x * 255 / kWidth + noise, 0, 255));
            p[1] = std::uint8_t(std::clamp(y * 255 / kHeight + noise, 0, 255));
            p[2] = std::uint8_t(std::clamp((x + y + index * 97) % 256 + noise, 0, 255));
        }
    }
    return testing::jpeg_bytes(image, 90);
}

struct Fixture {
    fs::path root;
    fs::path board_dir;
    std::vector<fs::path> files;
    std::vector<Cell> cells;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        f.root = fs::temp_directory_path() / ("plumedeck-bench-" + std::to_string(std::random_device{}()));
        f.board_dir = f.root / "board";
        (void)ensure_images_folder(f.board_dir);
        std::vector<std::string> names(kImages);
        std::vector<std::thread> workers;
        const unsigned threads = usable_cores();
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = int(t); i < kImages; i += int(threads)) {
                    const std::vector<std::uint8_t> jpeg = make_jpeg(i);
                    names[std::size_t(i)] = *store_imported_file(f.board_dir, jpeg, "jpg");
                }
            });
        }
        for (auto& w : workers) w.join();
        Board board;
        for (int i = 0; i < kImages; ++i) {
            // A 10 x 10 grid filling a 1280 x 800 canvas at zoom 1.
            const Cell cell{{float((i % kColumns) * 128 + 7), float((i / kColumns) * 80 + 2)}, {114, 76}, color_of(i)};
            Item item;
            item.id = std::uint64_t(i);
            item.file = names[std::size_t(i)];
            item.pos = cell.pos;
            item.size = cell.size;
            board.items.push_back(item);
            f.cells.push_back(cell);
            f.files.push_back(image_path(f.board_dir, names[std::size_t(i)]).value());
        }
        board.next_id = kImages;
        (void)save_board_json(f.board_dir, board);
        return f;
    }();
    return f;
}

unsigned cores() { return usable_cores(); }

// Runs `work(i)` for i in [0, count) on every core; the wall time in seconds.
template <typename Work>
double on_all_cores(int count, Work&& work) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned t = 0; t < cores(); ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++) work(i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double mip_chain_bytes() {
    double bytes = 0;
    for (std::uint32_t w = kWidth, h = kHeight;; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
        bytes += double(w) * h * 4;
        if (w == 1 && h == 1) break;
    }
    return bytes;
}

struct Figures {
    double decode_sum = 0;      // seconds, one thread
    double decode_wall = 0;     // seconds, every file decoded on all cores
    double touch_wall = 0;      // seconds, the textures' bytes touched anew on all cores
    double first_frame = 0;     // seconds from start to all images shown
    double peak_bytes = 0;
    double texture_bytes = 0;
    std::vector<double> load_frames;    // seconds, frames that began before all images showed
    std::vector<double> loaded_frames;  // seconds, frames of the loaded board
    double floor() const { return decode_wall + touch_wall; }
};

void measure_floor(Figures& figures) {
    Fixture& f = fixture();
    double sum = 0;
    for (const fs::path& file : f.files) {
        const auto start = std::chrono::steady_clock::now();
        Result<RgbaImage> image = decode_image_file(file);
        sum += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(image);
    }
    figures.decode_sum = sum;
    figures.decode_wall = on_all_cores(kImages, [&](int i) {
        Result<RgbaImage> image = decode_image_file(f.files[std::size_t(i)]);
        benchmark::DoNotOptimize(image);
    });
    // One block per texture, as large as its mipmap chain, each page written once.
    const auto chain = std::size_t(mip_chain_bytes());
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks(kImages);
    figures.touch_wall = on_all_cores(kImages, [&](int i) {
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[chain]);
        for (std::size_t b = 0; b < chain; b += 4096) block[b] = 1;
        benchmark::DoNotOptimize(block.get());
        blocks[std::size_t(i)] = std::move(block);
    });
}

// The cells whose picture is not on the screen yet, with the colour found there. Only
// the screen rows through the cells' centres are read, each once: a look takes a
// millisecond or two, so the wait below sees the frame that shows them all soon after
// it comes (a whole screenshot took tens of milliseconds, which counted as start-up).
std::string cells_not_shown(testing::XServer& x, std::array<int, 2> origin) {
    std::map<int, RgbaImage> rows;
    std::string missing;
    for (std::size_t i = 0; i < fixture().cells.size(); ++i) {
        const Cell& cell = fixture().cells[i];
        const int px = origin[0] + int(cell.pos.x + cell.size.x / 2);
        const int py = origin[1] + int(cell.pos.y + cell.size.y / 2);
        if (px < 0 || py < 0 || px >= kScreenWidth || py >= kScreenHeight) return "a cell off the screen";
        auto [row, added] = rows.try_emplace(py);
        if (added) row->second = x.screenshot(0, py, kScreenWidth, 1);
        if (row->second.empty()) return "no screenshot";
        const std::uint8_t* p = row->second.at(std::uint32_t(px), 0);
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(p[c]) - int(cell.color[std::size_t(c)])) > 12) {
                missing += " " + std::to_string(i) + " (" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                           std::to_string(p[2]) + ")";
                break;
            }
        }
    }
    return missing;
}

using bench::percentile;
using bench::read_frame_times;
using bench::seconds_on_clock;

// The error, when the program could not be measured.
std::optional<std::string> measure_first_frame(Figures& figures) {
    Fixture& f = fixture();
    {
        testing::XServer x;
        if (!x.ok()) {
            return "Xvfb did not start";
        }
        const fs::path home = f.root / "home";
        const fs::path frame_file = f.root / "frames.txt";
        fs::remove(frame_file);  // the program appends to it; each round has its own frames
        const auto start = std::chrono::steady_clock::now();
        testing::ChildProcess app({PLUMEDECK_EXE, f.board_dir.string()},
                                  {{"DISPLAY", x.display_name()},
                                   {"HOME", home.string()},
                                   {"XDG_DATA_HOME", (home / "data").string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()},
                                   {"PLUMEDECK_FRAME_TIMES", frame_file.string()}});
        std::optional<Window> window = x.wait_for_window("plumedeck", testing::wait_deadline());
        if (!window) {
            return "no window";
        }
        const auto origin = x.window_origin(*window);
        bool shown = false;
        std::string missing;
        shown = bool(testing::wait_for("every picture shown", [&](std::string& seen) {
            missing = cells_not_shown(x, origin);
            seen = "not shown:" + missing.substr(0, 60);
            return missing.empty();
        }, {std::max(std::chrono::milliseconds(120s), testing::wait_deadline()), 5ms}));
        const auto shown_at = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(shown_at - start).count();
        if (!shown) {
            std::size_t frames = read_frame_times(frame_file).size();
            // Whether a frame drawn now shows them: the pointer moved over the window.
            (void)testing::run_xdotool(x, {"mousemove", std::to_string(origin[0] + 300), std::to_string(origin[1] + 300)});
            (void)testing::wait_for("a frame after the move", [&] { return read_frame_times(frame_file).size() > frames; });
            const std::string after_move = cells_not_shown(x, origin);
            const std::size_t frames_after = read_frame_times(frame_file).size();
            return "the images never all showed, after " + std::to_string(frames) + " frames; not shown:" +
                   missing.substr(0, 60) + "; after a pointer move (" + std::to_string(frames_after) +
                   " frames): " + (after_move.empty() ? "all shown" : after_move.substr(0, 60)) +
                   "; window at " + std::to_string(origin[0]) + "," + std::to_string(origin[1]);
        }
        figures.first_frame = elapsed;
        // The settling frames have ended once no frame has come for a quarter second.
        (void)bench::wait_until_settled(frame_file, 250ms);
        figures.peak_bytes = double(app.peak_resident_bytes());
        // Frames of the loaded board: the pointer moves over it, one frame and its
        // settling frames for each move.
        const auto loaded_from = std::chrono::steady_clock::now();
        for (int i = 0; i < 24; ++i) {
            (void)bench::move_pointer_for_a_frame(x, frame_file, origin[0] + 100 + (i % 6) * 180,
                                                  origin[1] + 100 + (i / 6) * 150);
        }
        x.request_close(*window);
        (void)app.wait_for_exit(testing::wait_deadline());
        for (const auto& [frame_start, duration] : read_frame_times(frame_file)) {
            if (frame_start < seconds_on_clock(shown_at)) figures.load_frames.push_back(duration);
            if (frame_start >= seconds_on_clock(loaded_from)) figures.loaded_frames.push_back(duration);
        }
    }
    figures.texture_bytes = mip_chain_bytes() * kImages;
    return std::nullopt;
}

// The state of the machine's memory changes from minute to minute (how much fresh
// memory costs to touch varies several times over), so the floor and the program are
// measured side by side in rounds, and each ratio is the median of the rounds'.
constexpr int kRounds = 3;
std::vector<Figures> rounds;

void BM_floor_and_first_frame(benchmark::State& state) {
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            Figures figures;
            measure_floor(figures);
            if (std::optional<std::string> error = measure_first_frame(figures)) {
                state.SkipWithError(error->c_str());
                return;
            }
            rounds.push_back(std::move(figures));
        }
        state.SetIterationTime(rounds.back().first_frame);
    }
}

BENCHMARK(BM_floor_and_first_frame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume
int main(int argc, char** argv) {
    // The floor is measured with the allocator set up as the program sets it up.
    plume::prepare_process_memory(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using plume::rounds;
    std::vector<double> first_frame_ratios, decode_ratios, memory_ratios, frame_ratios;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        const plume::Figures& f = rounds[r];
        std::printf("round %zu:\n", r + 1);
        std::printf("  decoding every file: %.3f s on one thread, %.3f s on %u cores\n", f.decode_sum, f.decode_wall,
                    plume::cores());
        std::printf("  touching %.1f MiB of new memory on %u cores: %.3f s\n", f.texture_bytes / (1 << 20),
                    plume::cores(), f.touch_wall);
        std::printf("  floor: %.3f s\n", f.floor());
        std::printf("  first frame with all %d images: %.3f s\n", plume::kImages, f.first_frame);
        std::printf("  peak resident memory: %.1f MiB; textures held (with mipmaps): %.1f MiB\n",
                    f.peak_bytes / (1 << 20), f.texture_bytes / (1 << 20));
        const double load_p90 = plume::percentile(f.load_frames, 0.9);
        const double loaded_median = plume::percentile(f.loaded_frames, 0.5);
        std::printf("  frames while loading: %zu, 90th percentile %.1f ms, longest %.1f ms; loaded board: %zu, median %.1f ms\n",
                    f.load_frames.size(), load_p90 * 1e3, plume::percentile(f.load_frames, 1.0) * 1e3,
                    f.loaded_frames.size(), loaded_median * 1e3);
        if (f.floor() > 0 && f.first_frame > 0) first_frame_ratios.push_back(f.first_frame / f.floor());
        if (f.decode_wall > 0 && f.first_frame > 0) decode_ratios.push_back(f.first_frame / f.decode_wall);
        if (f.texture_bytes > 0 && f.peak_bytes > 0) memory_ratios.push_back(f.peak_bytes / f.texture_bytes);
        if (load_p90 > 0 && loaded_median > 0) frame_ratios.push_back(load_p90 / loaded_median);
    }
    const auto print_median = [](const char* name, const std::vector<double>& values) {
        if (!values.empty()) std::printf("ratio %s %.3f\n", name, plume::percentile(values, 0.5));
    };
    print_median("first_frame_vs_floor", first_frame_ratios);
    print_median("first_frame_vs_decode", decode_ratios);
    print_median("peak_memory_vs_textures", memory_ratios);
    print_median("load_frame_p90_vs_loaded_frame", frame_ratios);
    // PLUME_BENCH_KEEP leaves the generated board for profiling the program on it.
    if (std::getenv("PLUME_BENCH_KEEP")) {
        std::printf("board kept at %s\n", plume::fixture().board_dir.c_str());
    } else {
        std::error_code ec;
        std::filesystem::remove_all(plume::fixture().root, ec);
    }
    return 0;
}
