// The export of a large board: 50 generated 2000 x 1500 images in a grid of 10 x 5
// with a tiled watermark. Each run happens in a forked child so that its peak
// resident memory can be read from the child's resource usage. The budget is the
// canvas plus four decoded images: the export is meant to decode, draw and drop
// one image at a time.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "export/export_job.h"
#include "export/export_layout.h"
#include "image/codec.h"

namespace plume {
namespace {

constexpr std::uint32_t kImageWidth = 2000, kImageHeight = 1500;
constexpr int kColumns = 10, kRows = 5, kGap = 100;

struct Workload {
    std::filesystem::path root;
    std::vector<Item> items;
    Watermark watermark{"reference board", WatermarkPosition::Tiled, 0.6f};
};

RgbaImage generated_image(int index) {
    RgbaImage image(kImageWidth, kImageHeight);
    std::mt19937 noise{std::uint32_t(index)};
    for (std::uint32_t y = 0; y < kImageHeight; ++y) {
        for (std::uint32_t x = 0; x < kImageWidth; ++x) {
            std::uint8_t* p = image.at(x, y);
            const std::uint32_t n = noise() & 7;
            p[0] = std::uint8_t((x / 8 + index * 29) + n);
            p[1] = std::uint8_t((y / 6 + index * 53) + n);
            p[2] = std::uint8_t(((x + y) / 14 + index * 11) ^ n);
            p[3] = 255;
        }
    }
    return image;
}

// Runs f in a child process; returns its wall time in seconds and peak RSS in bytes.
template <typename F>
bool in_child(F&& f, double& seconds, long& peak_bytes) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(f() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak_bytes = usage.ru_maxrss * 1024L;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool g_workload_made = false;

const Workload& workload() {
    static const Workload w = [] {
        g_workload_made = true;
        Workload w;
        w.root = std::filesystem::temp_directory_path() / ("plumedeck-export-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(w.root / "images");
        for (int i = 0; i < kColumns * kRows; ++i) {
            Item item;
            item.id = std::uint64_t(i + 1);
            item.file = "image-" + std::to_string(i) + ".png";
            item.pos = {float((i % kColumns) * (int(kImageWidth) + kGap)),
                        float((i / kColumns) * (int(kImageHeight) + kGap))};
            item.size = {float(kImageWidth), float(kImageHeight)};
            w.items.push_back(item);
        }
        // The images are written by a child so that the parent, whose pages every
        // measured child inherits, stays small.
        double seconds = 0;
        long peak = 0;
        const bool written = in_child([&] {
            for (int i = 0; i < kColumns * kRows; ++i) {
                if (!write_png(w.root / "images" / w.items[std::size_t(i)].file, generated_image(i))) return false;
            }
            return true;
        }, seconds, peak);
        if (!written) {
            std::fprintf(stderr, "export_bench: could not write the images\n");
            std::exit(1);
        }
        return w;
    }();
    return w;
}

void BM_ExportFiftyImages(benchmark::State& state) {
    const Workload& w = workload();
    double seconds = 0;
    long peak = 0;
    for (auto _ : state) {
        const bool ok = in_child([&] {
            ExportJob job{w.root / "images", w.root / "exports", w.items,
                          w.watermark};
            const ExportResult result = export_png(job, std::chrono::system_clock::now());
            if (!result) std::fprintf(stderr, "export failed: %s\n", result.error().c_str());
            return bool(result);
        }, seconds, peak);
        if (!ok) {
            state.SkipWithError("the export failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    const ExportLayout layout = compute_export_layout(w.items);
    const double canvas = double(layout.width) * layout.height * 4;
    const double decoded = double(kImageWidth) * kImageHeight * 4;
    const double budget = canvas + 4 * decoded;
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["budget_MiB"] = budget / (1 << 20);
    state.counters["canvas_px"] = double(layout.width) * layout.height;
    std::printf("export of %d images: %.2f s, peak resident %.1f MiB, canvas %u x %u, budget %.1f MiB\n",
                kColumns * kRows, seconds, double(peak) / (1 << 20), layout.width, layout.height,
                budget / (1 << 20));
    std::printf("ratio export_peak_memory_vs_budget %.3f\n", double(peak) / budget);
}
BENCHMARK(BM_ExportFiftyImages)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (plume::g_workload_made) {
        std::error_code ec;
        std::filesystem::remove_all(plume::workload().root, ec);
    }
    return 0;
}
