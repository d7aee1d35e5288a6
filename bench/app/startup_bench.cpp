// Time from start to the first frame that shows every image of a board of 100
// generated 3000 x 2000 JPEGs, and the peak memory of that run, measured on the real
// program in a real window (a private Xvfb with Mesa's software renderer).
//
// Baselines: the floor of this machine, the sum of decoding each file once on one
// thread divided by the number of cores; and the bytes of the textures the program
// then holds (every level of each texture's mipmap chain).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "board/board_folder.h"
#include "image/codec.h"
#include "support/image_encoders.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kImages = 100;
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;
constexpr int kColumns = 10;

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
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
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

// How long this machine takes to touch memory for the first time, which a program that
// holds its textures in its own memory (a software renderer) pays for every texture.
double fresh_memory_seconds_per_mib() {
    constexpr std::size_t kBytes = std::size_t(256) << 20;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> block(kBytes, 1);
    benchmark::DoNotOptimize(block.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 256.0;
}

struct Figures {
    double decode_sum = 0;      // seconds, one thread
    double floor = 0;           // decode_sum / cores
    double first_frame = 0;     // seconds from start to all images shown
    double peak_bytes = 0;
    double texture_bytes = 0;
    double fresh_per_mib = 0;   // seconds to touch one new MiB
};
Figures figures;

void BM_decode_floor(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        double sum = 0;
        for (const fs::path& file : f.files) {
            const auto start = std::chrono::steady_clock::now();
            Result<RgbaImage> image = decode_image_file(file);
            sum += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(image);
        }
        figures.decode_sum = sum;
        figures.floor = sum / double(std::max(1u, std::thread::hardware_concurrency()));
        state.SetIterationTime(figures.floor);
    }
    state.counters["decode_sum_s"] = figures.decode_sum;
    state.counters["floor_s"] = figures.floor;
}

bool all_shown(testing::XServer& x, std::array<int, 2> origin) {
    const RgbaImage shot = x.screenshot();
    for (const Cell& cell : fixture().cells) {
        const int px = origin[0] + int(cell.pos.x + cell.size.x / 2);
        const int py = origin[1] + int(cell.pos.y + cell.size.y / 2);
        const std::uint8_t* p = shot.at(std::uint32_t(px), std::uint32_t(py));
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(p[c]) - int(cell.color[std::size_t(c)])) > 12) return false;
        }
    }
    return true;
}

void BM_first_frame_all_images(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        testing::XServer x;
        if (!x.ok()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        const fs::path home = f.root / "home";
        const auto start = std::chrono::steady_clock::now();
        testing::ChildProcess app({PLUMEDECK_EXE, f.board_dir.string()},
                                  {{"DISPLAY", x.display_name()},
                                   {"HOME", home.string()},
                                   {"XDG_DATA_HOME", (home / "data").string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()}});
        std::optional<Window> window = x.wait_for_window("plumedeck", 30s);
        if (!window) {
            state.SkipWithError("no window");
            return;
        }
        const auto origin = x.window_origin(*window);
        bool shown = false;
        while (!shown && std::chrono::steady_clock::now() - start < 120s) {
            shown = all_shown(x, origin);
            if (!shown) std::this_thread::sleep_for(20ms);
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!shown) {
            state.SkipWithError("the images never all showed");
            return;
        }
        figures.first_frame = elapsed;
        std::this_thread::sleep_for(500ms);  // let the settling frames end
        figures.peak_bytes = double(app.peak_resident_bytes());
        state.SetIterationTime(elapsed);
        x.request_close(*window);
        (void)app.wait_for_exit(30s);
    }
    double mip_chain = 0;
    for (std::uint32_t w = kWidth, h = kHeight;; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
        mip_chain += double(w) * h * 4;
        if (w == 1 && h == 1) break;
    }
    figures.texture_bytes = mip_chain * kImages;
    figures.fresh_per_mib = fresh_memory_seconds_per_mib();
    state.counters["first_frame_s"] = figures.first_frame;
    state.counters["peak_MiB"] = figures.peak_bytes / (1 << 20);
    state.counters["textures_MiB"] = figures.texture_bytes / (1 << 20);
}

BENCHMARK(BM_decode_floor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_frame_all_images)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using plume::figures;
    std::printf("decode floor: %.3f s (%.3f s on one thread / %u cores)\n", figures.floor, figures.decode_sum,
                std::max(1u, std::thread::hardware_concurrency()));
    std::printf("first frame with all %d images: %.3f s\n", plume::kImages, figures.first_frame);
    std::printf("peak resident memory: %.1f MiB; textures held (with mipmaps): %.1f MiB\n",
                figures.peak_bytes / (1 << 20), figures.texture_bytes / (1 << 20));
    std::printf("first touch of new memory: %.2f ms per MiB; the textures' memory alone: %.1f s on one thread\n",
                figures.fresh_per_mib * 1e3, figures.fresh_per_mib * figures.texture_bytes / (1 << 20));
    if (figures.floor > 0 && figures.first_frame > 0) {
        std::printf("ratio first_frame_vs_decode_floor %.3f\n", figures.first_frame / figures.floor);
    }
    if (figures.texture_bytes > 0 && figures.peak_bytes > 0) {
        std::printf("ratio peak_memory_vs_textures %.3f\n", figures.peak_bytes / figures.texture_bytes);
    }
    // PLUME_BENCH_KEEP leaves the generated board for profiling the program on it.
    if (std::getenv("PLUME_BENCH_KEEP")) {
        std::printf("board kept at %s\n", plume::fixture().board_dir.c_str());
    } else {
        std::error_code ec;
        std::filesystem::remove_all(plume::fixture().root, ec);
    }
    return 0;
}
