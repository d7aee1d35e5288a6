// Peak resident memory of the real program (a private Xvfb with Mesa's software
// renderer, whose textures live in the program's memory) opening a board of 1,000
// generated 3000 x 2000 JPEGs fitted into the window, against one of 250: once the
// texture budget is reached, memory stops growing with the board. And what a board
// switch gives back: resident memory after switching from 500 of those photos to an
// empty board, against the program started on an empty board.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/geometry.h"
#include "board/board_folder.h"
#include "board/board_json.h"
#include "frame_times.h"
#include "support/image_encoders.h"
#include "x11_session.h"
#include "base/thread_priority.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kPhotos = 1000;
constexpr std::uint32_t kWidth = 3000, kHeight = 2000;
constexpr float kCanvasWidth = 1200, kCanvasHeight = 760;  // what the grid of a board fills at zoom 1

// The flat colour of photo i's middle, which shows once its view is drawn: one of its
// own for each photo, so that no two files are the same.
std::array<std::uint8_t, 3> middle_of(int i) {
    return {std::uint8_t(40 + (i % 10) * 18), std::uint8_t(40 + (i / 10 % 10) * 18), std::uint8_t(40 + (i / 100) * 18)};
}

struct Photos {
    fs::path root;
    std::vector<std::vector<std::uint8_t>> jpegs;
};

// Noise over gradients, as photos compress, with a flat block in the middle.
Photos& photos() {
    static Photos p = [] {
        Photos p;
        p.root = fs::temp_directory_path() / ("plumedeck-memory-bench-" + std::to_string(std::random_device{}()));
        RgbaImage base(kWidth, kHeight);
        std::uint32_t seed = 0x9E3779B9u;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = int(seed >> 27) - 16;
                std::uint8_t* px = base.at(x, y);
                px[0] = std::uint8_t(std::clamp(int(x * 255 / kWidth) + noise, 0, 255));
                px[1] = std::uint8_t(std::clamp(int(y * 255 / kHeight) + noise, 0, 255));
                px[2] = std::uint8_t(std::clamp(int((x + y) % 256) + noise, 0, 255));
                px[3] = 255;
            }
        }
        p.jpegs.resize(kPhotos);
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < usable_cores(); ++t) {
            workers.emplace_back([&] {
                RgbaImage image = base;
                for (int i = next++; i < kPhotos; i = next++) {
                    const auto c = middle_of(i);
                    for (std::uint32_t y = kHeight / 4; y < kHeight * 3 / 4; ++y) {
                        for (std::uint32_t x = kWidth / 4; x < kWidth * 3 / 4; ++x) {
                            std::uint8_t* px = image.at(x, y);
                            px[0] = c[0], px[1] = c[1], px[2] = c[2];
                        }
                    }
                    p.jpegs[std::size_t(i)] = testing::jpeg_bytes(image, 90);
                }
            });
        }
        for (auto& w : workers) w.join();
        return p;
    }();
    return p;
}

struct Cell {
    ScreenPoint middle;
    std::array<std::uint8_t, 3> color;
};

// A board of the first `count` photos in a grid that fills the canvas at zoom 1.
std::vector<Cell> make_board(const fs::path& dir, int count) {
    (void)ensure_images_folder(dir);
    const int columns = int(std::ceil(std::sqrt(double(count) * 1.5)));
    const int rows = (count + columns - 1) / columns;
    const float w = std::min(kCanvasWidth / float(columns), kCanvasHeight / float(rows) * 1.5f);
    const float h = w / 1.5f;
    Board board;
    std::vector<Cell> cells;
    for (int i = 0; i < count; ++i) {
        Item item;
        item.id = board.next_id++;
        item.file = *store_imported_file(dir, photos().jpegs[std::size_t(i)], "jpg");
        item.pos = {10.0f + float(i % columns) * w, 10.0f + float(i / columns) * h};
        item.size = {w - 2.0f, h - 2.0f};
        cells.push_back({{item.pos.x + item.size.x / 2, item.pos.y + item.size.y / 2}, middle_of(i)});
        board.items.push_back(std::move(item));
    }
    (void)save_board_json(dir, board);
    return cells;
}

std::size_t cells_not_shown(testing::XServer& x, std::array<int, 2> origin, const std::vector<Cell>& cells) {
    const RgbaImage shot = x.screenshot();
    if (shot.empty()) return cells.size();
    std::size_t missing = 0;
    for (const Cell& cell : cells) {
        const auto px = std::uint32_t(origin[0] + int(cell.middle.x)), py = std::uint32_t(origin[1] + int(cell.middle.y));
        if (px >= shot.width || py >= shot.height) return cells.size();
        const std::uint8_t* p = shot.at(px, py);
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(p[c]) - int(cell.color[std::size_t(c)])) > 12) {
                ++missing;
                break;
            }
        }
    }
    return missing;
}

struct Run {
    double peak_bytes = 0;
    double seconds = 0;  // until every photo showed
};

// The error, when the program could not be measured.
struct Program {
    testing::XServer x;
    fs::path frame_file;
    std::unique_ptr<testing::ChildProcess> app;
    std::optional<Window> window;
};

// Starts the program on `board` with a home of its own under `name`.
std::optional<std::string> start(Program& p, const fs::path& board, const std::string& name) {
    if (!p.x.ok()) return "Xvfb did not start";
    const fs::path home = photos().root / ("home-" + name);
    p.frame_file = photos().root / ("frames-" + name + ".txt");
    p.app = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{PLUMEDECK_EXE, board.string()},
        std::map<std::string, std::string>{{"DISPLAY", p.x.display_name()},
                                           {"HOME", home.string()},
                                           {"XDG_DATA_HOME", (home / "data").string()},
                                           {"XDG_CONFIG_HOME", (home / "config").string()},
                                           {"PLUMEDECK_FRAME_TIMES", p.frame_file.string()}});
    p.window = p.x.wait_for_window("plumedeck", testing::wait_deadline());
    if (!p.window) return "no window";
    return std::nullopt;
}

void stop(Program& p) {
    p.x.request_close(*p.window);
    (void)p.app->wait_for_exit(testing::wait_deadline());
}

// Waits until every cell of the board shows its photo's colour.
testing::Waited wait_all_shown(Program& p, const std::vector<Cell>& cells) {
    const auto origin = p.x.window_origin(*p.window);
    return testing::wait_for("every photo shown", [&](std::string& seen) {
        const std::size_t missing = cells_not_shown(p.x, origin, cells);
        seen = std::to_string(missing) + " of " + std::to_string(cells.size()) + " photos not shown";
        return missing == 0;
    }, {std::max(std::chrono::milliseconds(300s), testing::wait_deadline()), 50ms});
}

std::optional<std::string> measure(int count, Run& run) {
    const fs::path board = photos().root / ("board-" + std::to_string(count));
    const std::vector<Cell> cells = make_board(board, count);
    Program p;
    const auto start_time = std::chrono::steady_clock::now();
    if (auto error = start(p, board, std::to_string(count))) return error;
    if (const testing::Waited shown = wait_all_shown(p, cells); !shown) return shown.message();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    (void)bench::wait_until_settled(p.frame_file, 250ms);
    run.peak_bytes = double(p.app->peak_resident_bytes());
    stop(p);
    return std::nullopt;
}

Run small_board, large_board;

// What a board switch gives back: the program started on an empty board, against the
// program switched to an empty board from one of 500 photos fitted to the window.
constexpr int kSwitchPhotos = 500;
struct SwitchRun {
    double fresh_bytes = 0;      // resident, started on an empty board
    double photos_bytes = 0;     // resident, the photo board shown
    double switched_bytes = 0;   // resident, switched from it to an empty board
};
SwitchRun switch_run;

// The program's resident memory once it has settled: no frame for half a second, and
// the figure steady (within 1 MiB) over a second.
std::optional<double> settled_resident(const testing::ChildProcess& app, const fs::path& frame_file) {
    if (!bench::wait_until_settled(frame_file, 500ms)) return std::nullopt;
    std::size_t last = app.resident_bytes();
    auto last_change = std::chrono::steady_clock::now();
    const testing::Waited steady = testing::wait_for("resident memory to hold steady", [&](std::string& seen) {
        const std::size_t now = app.resident_bytes();
        seen = std::to_string(now >> 20) + " MiB";
        if (now > last + (1u << 20) || now + (1u << 20) < last) {
            last = now;
            last_change = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - last_change >= 1s;
    }, {std::max(std::chrono::milliseconds(120s), testing::wait_deadline()), 100ms});
    if (!steady) return std::nullopt;
    return double(app.resident_bytes());
}

std::optional<std::string> measure_switch(SwitchRun& run) {
    const fs::path empty = photos().root / "empty";
    (void)ensure_images_folder(empty);
    {
        Program fresh;
        if (auto error = start(fresh, empty, "fresh")) return error;
        const std::optional<double> bytes = settled_resident(*fresh.app, fresh.frame_file);
        if (!bytes) return "the program started on an empty board never settled";
        run.fresh_bytes = *bytes;
        stop(fresh);
    }
    const fs::path board = photos().root / ("board-" + std::to_string(kSwitchPhotos));
    const std::vector<Cell> cells = make_board(board, kSwitchPhotos);
    Program p;
    if (auto error = start(p, board, "switch")) return error;
    const auto origin = p.x.window_origin(*p.window);
    if (const testing::Waited shown = wait_all_shown(p, cells); !shown) return shown.message();
    const std::optional<double> shown_bytes = settled_resident(*p.app, p.frame_file);
    if (!shown_bytes) return "the photo board never settled";
    run.photos_bytes = *shown_bytes;
    // Ctrl+O, the new board's name in the Boards window, and Enter.
    if (auto moved = bench::move_pointer_for_a_frame(p.x, p.frame_file, origin[0] + 600, origin[1] + 700); !moved) {
        return moved.message();
    }
    if (auto opened = bench::xdotool_for_a_frame(p.x, p.frame_file, {"key", "ctrl+o"}); !opened) return opened.message();
    std::optional<std::array<int, 2>> input;
    const testing::Waited found = testing::wait_for("the Boards window's name input", [&] {
        input = testing::first_widget_on_the_left(p.x.screenshot(), testing::Widget::TextInput);
        return input.has_value();
    });
    if (!found) return found.message();
    (void)bench::move_pointer_for_a_frame(p.x, p.frame_file, (*input)[0], (*input)[1]);
    (void)bench::xdotool_for_a_frame(p.x, p.frame_file, {"click", "1"});
    (void)bench::xdotool_for_a_frame(p.x, p.frame_file, {"type", "--delay", "30", "after"});
    (void)bench::xdotool_for_a_frame(p.x, p.frame_file, {"key", "Return"});
    const fs::path made = photos().root / "home-switch" / "data" / "plumedeck" / "after";
    const testing::Waited switched = testing::wait_for("the switch to the new board", [&] {
        return fs::is_directory(made / "images");
    });
    if (!switched) return switched.message();
    const std::optional<double> switched_bytes = settled_resident(*p.app, p.frame_file);
    if (!switched_bytes) return "the program never settled after the switch";
    run.switched_bytes = *switched_bytes;
    stop(p);
    return std::nullopt;
}

void BM_peak_memory_1000_vs_250(benchmark::State& state) {
    (void)photos();
    for (auto _ : state) {
        for (auto [count, run] : {std::pair{250, &small_board}, std::pair{kPhotos, &large_board}}) {
            if (std::optional<std::string> error = measure(count, *run)) {
                state.SkipWithError(error->c_str());
                return;
            }
        }
        state.SetIterationTime(large_board.seconds);
    }
}

BENCHMARK(BM_peak_memory_1000_vs_250)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_switch_memory_vs_fresh_start(benchmark::State& state) {
    (void)photos();
    for (auto _ : state) {
        if (std::optional<std::string> error = measure_switch(switch_run)) {
            state.SkipWithError(error->c_str());
            return;
        }
        state.SetIterationTime(0.001);
    }
}

BENCHMARK(BM_switch_memory_vs_fresh_start)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const plume::Run& small = plume::small_board;
    const plume::Run& large = plume::large_board;
    std::printf("peak resident memory, 250 photos of 3000 x 2000 fitted: %.1f MiB (all shown after %.1f s)\n",
                small.peak_bytes / (1 << 20), small.seconds);
    std::printf("peak resident memory, 1000 photos of 3000 x 2000 fitted: %.1f MiB (all shown after %.1f s)\n",
                large.peak_bytes / (1 << 20), large.seconds);
    if (small.peak_bytes > 0 && large.peak_bytes > 0) {
        std::printf("ratio peak_memory_1000_vs_250 %.3f\n", large.peak_bytes / small.peak_bytes);
    }
    const plume::SwitchRun& sw = plume::switch_run;
    std::printf("resident memory: %.1f MiB started on an empty board; %.1f MiB with %d photos shown, %.1f MiB "
                "after switching from them to an empty board\n",
                sw.fresh_bytes / (1 << 20), sw.photos_bytes / (1 << 20), plume::kSwitchPhotos, sw.switched_bytes / (1 << 20));
    if (sw.fresh_bytes > 0 && sw.switched_bytes > 0) {
        std::printf("ratio switch_memory_vs_fresh_start %.3f\n", sw.switched_bytes / sw.fresh_bytes);
    }
    std::error_code ec;
    std::filesystem::remove_all(plume::photos().root, ec);
    return 0;
}
