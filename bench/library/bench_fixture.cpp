/*
 * Builds the shared inputs of the benchmark programs: a seeded synthetic picture, its JPEG bytes,
 * files written to disk, and a temporary folder that deletes itself. RatioReporter sits between
 * the benchmark library and the console. It records the time per iteration of each run as the
 * results arrive, then passes them on. After run_benchmarks returns, the program can call
 * print_ratio with two run names.
 */
#include "bench_fixture.h"

#include "support/image_encoders.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>


namespace plume::bench {

RgbaImage generated_photo(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // A few soft blobs of colour over a gradient.
    struct Blob {
        float x, y, radius, r, g, b;
    };
    std::vector<Blob> blobs(5);
    for (Blob& blob : blobs) {
        // The centre can be anywhere in the picture. The radius is 0.15 to 0.55 of the longer
        // side, which is 72 to 264 pixels at 480 x 360. The colour can be any colour.
        blob = {unit(rng) * width, unit(rng) * height, (0.15f + 0.4f * unit(rng)) * float(std::max(width, height)),
                255 * unit(rng), 255 * unit(rng), 255 * unit(rng)};
    }
    const float base_r = 255 * unit(rng), base_g = 255 * unit(rng), base_b = 255 * unit(rng);
    RgbaImage image(width, height);
    std::uint32_t grain = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const float fy = float(y) / float(height);
            // This is a vertical gradient. The top row has the base colour; towards the bottom,
            // red fades to 0, green moves towards 60 and blue drops to half.
            float r = base_r * (1 - fy), g = base_g * (1 - fy) + 60 * fy, b = base_b * (1 - 0.5f * fy);
            for (const Blob& blob : blobs) {
                const float dx = x - blob.x, dy = y - blob.y;
                // The weight is 1 at the blob's centre and about 0.37 at one radius, so each blob
                // pulls the colour toward its own. Later blobs blend over earlier ones.
                const float w = std::exp(-(dx * dx + dy * dy) / (blob.radius * blob.radius));
                r += (blob.r - r) * w;
                g += (blob.g - g) * w;
                b += (blob.b - b) * w;
            }
            // The grain state starts from the seed and advances once per pixel in row order, so
            // the same seed gives the same grain.
            grain = grain * 1664525u + 1013904223u;
            // The top byte of the state maps 0..255 onto -8..+8: 0 gives -8 and 255 gives +8. The
            // same noise is added to all three channels.
            const float noise = float(grain >> 24) / 255.0f * 16.0f - 8.0f;
            std::uint8_t* p = image.at(x, y);
            p[0] = std::uint8_t(std::clamp(r + noise, 0.0f, 255.0f));
            p[1] = std::uint8_t(std::clamp(g + noise, 0.0f, 255.0f));
            p[2] = std::uint8_t(std::clamp(b + noise, 0.0f, 255.0f));
            p[3] = 255;
        }
    }
    return image;
}

std::vector<std::uint8_t> encode_jpeg(const RgbaImage& image, int quality) {
    return testing::jpeg_bytes(image, quality);
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also leaves the stream failed, so this one check covers both opening and
    // writing.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

ScratchFolder::ScratchFolder(const std::string& name) {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("plumedeck-bench-" + name + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Only plain iteration runs with at least one iteration are kept, which also rules out
        // dividing by zero. A later run with the same function name replaces the earlier value.
        if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
            seconds_[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::seconds(const std::string& run_name) const {
    auto it = seconds_.find(run_name);
    return it == seconds_.end() ? 0.0 : it->second;
}

void RatioReporter::print_ratio(const std::string& name, const std::string& ours, const std::string& baseline) const {
    const double a = seconds(ours);
    const double b = seconds(baseline);
    // A missing run reads as 0, so no line is printed for it. For example, 2 ms against 400 ms
    // prints 0.0050.
    if (a <= 0.0 || b <= 0.0) return;
    std::printf("ratio %s %.4f\n", name.c_str(), a / b);
    std::fflush(stdout);
}

bool run_benchmarks(int argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it recognises from argv. Anything left over stops the program
    // before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

}  // namespace plume::bench
