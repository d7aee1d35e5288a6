// The longest frame while 200 photos of about 3 MB arrive in the watched folder,
// against a frame of the loaded board, measured on the real program in a real window
// (a private Xvfb with Mesa's software renderer). The program writes the time of each
// frame (PLUMEDECK_FRAME_TIMES); the burst's frames are those from the first file's
// arrival until every picture is on the board and the program has gone idle, and the
// loaded board's frames are drawn for pointer moves afterwards.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame_times.h"
#include "board/board_folder.h"
#include "board/board_json.h"
#include "support/image_encoders.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kFiles = 200;
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// A photo-like picture: gradients with strong grain, which keeps the JPEG large.
std::vector<std::uint8_t> make_photo() {
    RgbaImage image(kWidth, kHeight);
    std::uint32_t seed = 0x9E3779B9u;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = image.at(std::uint32_t(x), std::uint32_t(y));
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 25) - 64;
            p[0] = std::uint8_t(std::clamp(x * 255 / kWidth + noise, 0, 255));
            p[1] = std::uint8_t(std::clamp(y * 255 / kHeight - noise, 0, 255));
            p[2] = std::uint8_t(std::clamp((x + y) % 256 + noise / 2, 0, 255));
            p[3] = 255;
        }
    }
    return testing::jpeg_bytes(image, 93);
}

// The photo with a comment naming `index` right after its start marker: the same
// picture in distinct files, as the store names files by their content.
std::vector<std::uint8_t> numbered(const std::vector<std::uint8_t>& jpeg, int index) {
    const std::string text = "shot " + std::to_string(index);
    const std::size_t length = text.size() + 2;
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + 2 + length);
    out.push_back(jpeg[0]);
    out.push_back(jpeg[1]);
    for (std::uint8_t b : {std::uint8_t(0xFF), std::uint8_t(0xFE), std::uint8_t(length >> 8), std::uint8_t(length)}) {
        out.push_back(b);
    }
    for (char c : text) out.push_back(std::uint8_t(c));
    for (std::size_t i = 2; i < jpeg.size(); ++i) out.push_back(jpeg[i]);
    return out;
}

using bench::percentile;
using bench::read_frame_times;
using bench::seconds_on_clock;

std::size_t images_on(const fs::path& board_dir) {
    LoadedBoard loaded = load_board(board_dir);
    if (loaded.outcome != LoadOutcome::Loaded) return 0;
    std::size_t n = 0;
    for (const Item& item : loaded.board.items) n += std::holds_alternative<kind::Image>(item.kind) ? 1 : 0;
    return n;
}

struct Figures {
    double file_bytes = 0;
    double arrival = 0;   // seconds from the first file's arrival to all on the board
    std::vector<double> burst_frames;   // seconds
    std::vector<double> loaded_frames;  // seconds
};
Figures figures;

std::optional<std::string> measure(Figures& f) {
    const fs::path root = fs::temp_directory_path() / ("plumedeck-watch-bench-" + std::to_string(std::random_device{}()));
    const fs::path board_dir = root / "board";
    const fs::path staged = root / "staged";
    const fs::path shots = root / "shots";
    struct Cleanup {
        fs::path root;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    } cleanup{root};
    (void)ensure_images_folder(board_dir);
    fs::create_directories(staged);
    fs::create_directories(shots);
    const std::vector<std::uint8_t> photo = make_photo();
    f.file_bytes = double(photo.size());
    for (int i = 0; i < kFiles; ++i) {
        const std::vector<std::uint8_t> bytes = numbered(photo, i);
        std::ofstream(staged / ("shot-" + std::to_string(i) + ".jpg"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Board board;
    board.watch = WatchFolder{shots, {}, {}, std::nullopt, {}};
    if (!save_board_json(board_dir, board)) return "board.json could not be written";

    testing::XServer x;
    if (!x.ok()) return "Xvfb did not start";
    const fs::path home = root / "home";
    const fs::path frame_file = root / "frames.txt";
    testing::ChildProcess app({PLUMEDECK_EXE, board_dir.string()},
                              {{"DISPLAY", x.display_name()},
                               {"HOME", home.string()},
                               {"XDG_DATA_HOME", (home / "data").string()},
                               {"XDG_CONFIG_HOME", (home / "config").string()},
                               {"PLUMEDECK_FRAME_TIMES", frame_file.string()}});
    std::optional<Window> window = x.wait_for_window("plumedeck", testing::wait_deadline());
    if (!window) return "no window";
    const auto origin = x.window_origin(*window);
    // The start-up's frames are over; the folder's listings draw a frame every 1.5 s.
    if (auto settled = bench::wait_until_settled(frame_file, 3s, 3); !settled) return settled.message();

    // The files arrive one after the other, as fast as the folder takes them.
    const auto burst_from = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "shot-" + std::to_string(i) + ".jpg";
        fs::rename(staged / name, shots / name);
    }
    const testing::Waited arrived = testing::wait_for("every file on the board", [&](std::string& seen) {
        const std::size_t on_board = images_on(board_dir);
        seen = std::to_string(on_board) + " of " + std::to_string(kFiles);
        return on_board == std::size_t(kFiles);
    }, {std::max(std::chrono::milliseconds(300s), testing::wait_deadline()), 100ms});
    if (!arrived) return arrived.message();
    f.arrival = std::chrono::duration<double>(std::chrono::steady_clock::now() - burst_from).count();
    // The views of what is on screen come in; the burst ends once the program is idle
    // again, drawing only for the folder's listings.
    if (auto settled = bench::wait_until_settled(frame_file, 3s, 3, 300s); !settled) return settled.message();
    const auto burst_to = std::chrono::steady_clock::now();
    for (int i = 0; i < 24; ++i) {
        const int px = origin[0] + 100 + (i % 6) * 180;
        const int py = origin[1] + 100 + (i / 6) * 150;
        if (auto moved = bench::move_pointer_for_a_frame(x, frame_file, px, py); !moved) return moved.message();
    }
    x.request_close(*window);
    (void)app.wait_for_exit(testing::wait_deadline());
    for (const auto& [frame_start, duration] : read_frame_times(frame_file)) {
        if (frame_start >= seconds_on_clock(burst_from) && frame_start < seconds_on_clock(burst_to)) {
            f.burst_frames.push_back(duration);
        }
        if (frame_start >= seconds_on_clock(burst_to)) f.loaded_frames.push_back(duration);
    }
    if (f.burst_frames.empty() || f.loaded_frames.empty()) return "the program wrote no frame times";
    return std::nullopt;
}

void BM_watch_burst(benchmark::State& state) {
    for (auto _ : state) {
        if (std::optional<std::string> error = measure(figures)) {
            state.SkipWithError(error->c_str());
            return;
        }
        state.SetIterationTime(figures.arrival);
    }
}

BENCHMARK(BM_watch_burst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const plume::Figures& f = plume::figures;
    if (f.burst_frames.empty() || f.loaded_frames.empty()) return 0;
    const double longest = plume::percentile(f.burst_frames, 1.0);
    const double loaded = plume::percentile(f.loaded_frames, 0.5);
    std::printf("%d files of %.1f MiB: all on the board %.2f s after the first arrived\n", plume::kFiles,
                f.file_bytes / (1 << 20), f.arrival);
    std::printf("frames during the burst: %zu, longest %.1f ms, 90th percentile %.1f ms; loaded board: %zu, median %.1f ms\n",
                f.burst_frames.size(), longest * 1e3, plume::percentile(f.burst_frames, 0.9) * 1e3,
                f.loaded_frames.size(), loaded * 1e3);
    if (loaded > 0) std::printf("ratio watch_burst_frame_vs_loaded_frame %.3f\n", longest / loaded);
    return 0;
}
