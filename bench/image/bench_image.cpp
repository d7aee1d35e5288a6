// Decoding, the study views and the image signature against plain decoding.
//
//   decode_plain/6000x4000  decode_image + apply_view_mode(Plain) of a 6000 x 4000 JPEG
//   djpeg/6000x4000         /usr/bin/djpeg decoding the same file to /dev/null (a process)
//   decode_file/6000x4000   decode_image_file_by_extension of that JPEG file
//   signature/6000x4000     compute_signature of the same file (decode included)
//   decode_plain/4096x4096, detail/4096x4096, squint/4096x4096
//
// The study views and the signature use several threads, so every figure in a
// ratio is elapsed (wall-clock) time, djpeg's from its start to its exit; the CPU
// time of the whole process is shown beside it as "cpu_ms" (djpeg: its user +
// system time). Each figure is the best of several
// repetitions; the ratios compare those. On a busy machine the threads get fewer
// cores, which shows as cpu_ms close to the elapsed time.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "support/image_encoders.h"
#include "base/process_memory.h"
#include "filters/view_mode.h"
#include "image/codec.h"
#include "library/signature.h"

extern char** environ;

namespace {

using namespace plume;

// A photograph-like picture: smooth light, a few shapes and fine grain.
RgbaImage photo_like(std::uint32_t w, std::uint32_t h) {
    RgbaImage image(w, h);
    std::mt19937 rng(42);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = image.at(x, y);
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            const bool disc = (fx - 0.4f) * (fx - 0.4f) + (fy - 0.5f) * (fy - 0.5f) < 0.04f;
            const int grain = int(rng() % 17) - 8;
            const int r = int(200 * fx + 30) + grain + (disc ? 40 : 0);
            const int g = int(160 * fy + 40) + grain;
            const int b = int(120 * (1 - fx) + 60) + grain - (disc ? 50 : 0);
            p[0] = std::uint8_t(std::clamp(r, 0, 255));
            p[1] = std::uint8_t(std::clamp(g, 0, 255));
            p[2] = std::uint8_t(std::clamp(b, 0, 255));
            p[3] = 255;
        }
    }
    return image;
}

struct Fixture {
    std::vector<std::uint8_t> jpeg_large;  // 6000 x 4000
    std::vector<std::uint8_t> jpeg_square; // 4096 x 4096
    RgbaImage square;                      // the decoded 4096 x 4096 picture
    std::filesystem::path large_path;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        f.jpeg_large = testing::jpeg_bytes(photo_like(6000, 4000), 90);
        f.jpeg_square = testing::jpeg_bytes(photo_like(4096, 4096), 90);
        f.square = *decode_image(f.jpeg_square);
        f.large_path = std::filesystem::temp_directory_path() /
                       ("plume-bench-" + std::to_string(::getpid()) + ".jpg");
        std::ofstream(f.large_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.jpeg_large.data()), std::streamsize(f.jpeg_large.size()));
        return f;
    }();
    return f;
}

double seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Elapsed time of the body as the iteration time, and the process CPU time of the
// fastest iteration as the counter cpu_ms.
template <typename Body>
void timed(benchmark::State& state, Body&& body) {
    double best_wall = 1e300, best_cpu = 0;
    for (auto _ : state) {
        const double wall = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
        if (!body()) return;
        const double elapsed = seconds(CLOCK_MONOTONIC) - wall;
        state.SetIterationTime(elapsed);
        if (elapsed < best_wall) {
            best_wall = elapsed;
            best_cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
        }
    }
    state.counters["cpu_ms"] = best_cpu * 1e3;
}

void decode_plain(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    timed(state, [&] {
        auto decoded = decode_image(bytes);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return false;
        }
        RgbaImage view = apply_view_mode(std::move(decoded).value(), ViewMode::Plain);
        benchmark::DoNotOptimize(view.pixels.data());
        return true;
    });
}

void decode_file(benchmark::State& state) {
    timed(state, [&] {
        auto decoded = decode_image_file_by_extension(fixture().large_path);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return false;
        }
        benchmark::DoNotOptimize(decoded->pixels.data());
        return true;
    });
}

void signature(benchmark::State& state) {
    timed(state, [&] {
        auto computed = compute_signature(fixture().large_path);
        if (!computed) {
            state.SkipWithError(computed.error().c_str());
            return false;
        }
        benchmark::DoNotOptimize(computed->palette.data());
        return true;
    });
}

void djpeg(benchmark::State& state) {
    const std::string file = fixture().large_path.string();
    char* argv[] = {const_cast<char*>("djpeg"), const_cast<char*>("-outfile"),
                    const_cast<char*>("/dev/null"), const_cast<char*>(file.c_str()), nullptr};
    double best_wall = 1e300, best_cpu = 0;
    for (auto _ : state) {
        const double wall = seconds(CLOCK_MONOTONIC);
        pid_t pid = 0;
        if (posix_spawn(&pid, "/usr/bin/djpeg", nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start /usr/bin/djpeg");
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double elapsed = seconds(CLOCK_MONOTONIC) - wall;
        state.SetIterationTime(elapsed);
        if (elapsed < best_wall) {
            best_wall = elapsed;
            best_cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("djpeg failed");
            return;
        }
    }
    state.counters["cpu_ms"] = best_cpu * 1e3;
}

void view(benchmark::State& state, ViewMode mode) {
    const RgbaImage& image = fixture().square;
    timed(state, [&] {
        RgbaImage out = apply_view_mode(image, mode);
        benchmark::DoNotOptimize(out.pixels.data());
        return true;
    });
}

// Keeps the best real time of every benchmark across its repetitions.
class BestTimes : public benchmark::ConsoleReporter {
public:
    // Plain text, so the ratio lines printed afterwards start their lines.
    BestTimes() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double t = run.GetAdjustedRealTime();
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find("/repeats"));
            auto [it, inserted] = best.emplace(name, t);
            if (inserted || t <= it->second) {
                it->second = t;
                const auto counter = run.counters.find("cpu_ms");
                if (counter != run.counters.end()) cpu[name] = counter->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> best;  // milliseconds
    std::map<std::string, double> cpu;   // process CPU milliseconds of the best run
};

}  // namespace

int main(int argc, char** argv) {
    // The views and signatures run inside the program, with its allocator settings.
    plume::prepare_process_memory(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("decode_plain/6000x4000", decode_plain, fixture().jpeg_large)
        ->Unit(ms)->Repetitions(5)->UseManualTime();
    benchmark::RegisterBenchmark("djpeg/6000x4000", djpeg)->Unit(ms)->Repetitions(5)->UseManualTime();
    benchmark::RegisterBenchmark("decode_file/6000x4000", decode_file)->Unit(ms)->Repetitions(5)->UseManualTime();
    benchmark::RegisterBenchmark("signature/6000x4000", signature)->Unit(ms)->Repetitions(5)->UseManualTime();
    benchmark::RegisterBenchmark("decode_plain/4096x4096", decode_plain, fixture().jpeg_square)
        ->Unit(ms)->Repetitions(5)->UseManualTime();
    benchmark::RegisterBenchmark("detail/4096x4096", view, ViewMode::Detail)->Unit(ms)->Repetitions(5)->UseManualTime();
    benchmark::RegisterBenchmark("squint/4096x4096", view, ViewMode::Squint)->Unit(ms)->Repetitions(5)->UseManualTime();

    BestTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove(fixture().large_path);

    auto& b = reporter.best;
    for (const auto& [name, t] : b) std::printf("best %s %.2f ms (cpu %.2f ms)\n", name.c_str(), t, reporter.cpu[name]);
    auto ratio = [&](const char* label, const char* ours, const char* base) {
        if (b.count(ours) && b.count(base) && b[base] > 0) std::printf("ratio %s %.3f\n", label, b[ours] / b[base]);
    };
    ratio("view_plain_vs_djpeg", "decode_plain/6000x4000", "djpeg/6000x4000");
    ratio("detail_vs_decode", "detail/4096x4096", "decode_plain/4096x4096");
    ratio("squint_vs_decode", "squint/4096x4096", "decode_plain/4096x4096");
    ratio("signature_vs_decode", "signature/6000x4000", "decode_file/6000x4000");
    // The work behind those figures: CPU time of all threads against the decode's.
    // With every core free the elapsed ratios fall well below these; when the
    // machine is busy they approach them.
    auto& c = reporter.cpu;
    auto work = [&](const char* label, const char* ours, const char* base) {
        if (c.count(ours) && c.count(base) && c[base] > 0) std::printf("ratio %s %.3f\n", label, c[ours] / c[base]);
    };
    work("detail_vs_decode_cpu", "detail/4096x4096", "decode_plain/4096x4096");
    work("squint_vs_decode_cpu", "squint/4096x4096", "decode_plain/4096x4096");
    work("signature_vs_decode_cpu", "signature/6000x4000", "decode_file/6000x4000");
    benchmark::Shutdown();
    return 0;
}
