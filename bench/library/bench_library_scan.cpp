// A library of 20 boards with 100 generated images each, scanned from a 21st board:
// once with every signatures.json removed (cold: every image decoded and
// summarised) and once with every cache up to date (warm: board.json and
// signatures.json reads only). The warm scan runs with every image file moved
// away, which proves it decodes nothing. Also the cost of one cold signature
// against the plain decode of the same image.
#include <cstdio>
#include <cstdlib>

#include "bench_fixture.h"
#include "board/board_folder.h"
#include "image/codec.h"
#include "library/signature.h"
#include "library/similar_images.h"

namespace {

namespace fs = std::filesystem;
using namespace plume;

// The library holds 2,000 images in all. scan_warm requires the scan to report exactly kBoards *
// kImagesPerBoard matches.
constexpr int kBoards = 20;
constexpr int kImagesPerBoard = 100;
constexpr std::uint32_t kWidth = 480;
constexpr std::uint32_t kHeight = 360;

// The file is named by fnv1a_64 of its bytes, printed as 16 zero-padded hex digits; hex holds
// those 16 digits plus the terminator. The same bytes always get the same name.
std::string hex_name(const std::vector<std::uint8_t>& bytes) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a_64(bytes)));
    return std::string(hex) + ".jpg";
}

void write_board_file(const fs::path& folder, const std::vector<std::string>& names) {
    std::string text = "{\"items\":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) text += ',';
        // Ids count from 1 and items sit 500 apart on x. For two names, the items are at [0,0] and
        // [500,0] and next_id is 3.
        text += "{\"id\":" + std::to_string(i + 1) + ",\"file\":\"" + names[i] + "\",\"pos\":[" +
                std::to_string(i * 500) + ",0],\"size\":[480,360]}";
    }
    text += "],\"view\":{\"offset\":[0,0],\"zoom\":1},\"next_id\":" + std::to_string(names.size() + 1) + "}";
    bench::write_file(folder / "board.json", std::vector<std::uint8_t>(text.begin(), text.end()));
}

struct Library {
    // This member must come first, because the paths below are built from it and members
    // initialise in declaration order.
    bench::ScratchFolder scratch{"library"};
    fs::path root = scratch.path() / "data" / "plumedeck";
    fs::path open = root / "open";
    std::string source;
    std::vector<fs::path> boards;
    std::vector<fs::path> sample_images;  // the images of the first board

    // Both XDG variables are pointed inside the scratch folder, and the data one is the parent of
    // root.
    Library() {
        ::setenv("XDG_DATA_HOME", (scratch.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch.path() / "config").c_str(), 1);
        // The seed rises by one per image. The open board's image takes seed 1, board-00 takes 2
        // to 101, and so on, so every image differs.
        std::uint32_t seed = 1;
        const auto add_image = [&](const fs::path& board) {
            const std::vector<std::uint8_t> jpeg = bench::encode_jpeg(bench::generated_photo(kWidth, kHeight, seed++), 85);
            const std::string name = hex_name(jpeg);
            bench::write_file(image_path(board, name).value(), jpeg);
            return name;
        };
        // The open board holds a single image, the source passed to every scan.
        source = add_image(open);
        write_board_file(open, {source});
        for (int b = 0; b < kBoards; ++b) {
            char name[16];
            // This yields the names board-00 to board-19; name has ample room for them.
            std::snprintf(name, sizeof name, "board-%02d", b);
            const fs::path board = root / name;
            std::vector<std::string> names;
            for (int i = 0; i < kImagesPerBoard; ++i) names.push_back(add_image(board));
            write_board_file(board, names);
            boards.push_back(board);
            if (b == 0) {
                for (const std::string& n : names) sample_images.push_back(image_path(board, n).value());
            }
        }
    }

    void clear_caches() const {
        for (const fs::path& b : boards) fs::remove(b / "signatures.json");
    }
    void move_images(bool away) const {
        // Each board's images folder is renamed to images.away and back. Calls must alternate and
        // start with true, or the rename finds no source folder.
        for (const fs::path& b : boards) fs::rename(b / (away ? "images" : "images.away"), b / (away ? "images.away" : "images"));
    }
    std::size_t scan() const {
        LibraryScanResult r = find_similar_images(open, source);
        // The scan's error message is thrown, so a failing scan ends the benchmark instead of
        // being timed.
        if (!r) throw std::runtime_error(r.error());
        return r->matches.size();
    }
};

// The library is built on the first call only. main calls this before registering the benchmarks,
// so the generation is not timed.
Library& library() {
    static Library l;
    return l;
}

void scan_cold(benchmark::State& state) {
    std::size_t matches = 0;
    for (auto _ : state) {
        // Clearing the caches is paused out of the timing, so each iteration times one scan that
        // has to rebuild every signature.
        state.PauseTiming();
        library().clear_caches();
        state.ResumeTiming();
        matches = library().scan();
    }
    state.counters["matches"] = double(matches);
}

void scan_warm(benchmark::State& state) {
    // An untimed scan writes every cache first. The images are then moved away for the timed loop
    // and moved back before the check, so later benchmarks find them.
    library().scan();  // every cache up to date
    library().move_images(true);
    std::size_t matches = 0;
    for (auto _ : state) matches = library().scan();
    library().move_images(false);
    state.counters["matches"] = double(matches);
    // All 2,000 images must still match with their files absent.
    if (matches != std::size_t(kBoards * kImagesPerBoard)) state.SkipWithError("the warm scan lost matches");
}

void decode_image(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        // This cycles through the 100 images of board-00. DoNotOptimize keeps the unused result
        // from being discarded.
        Result<RgbaImage> image = decode_image_file_by_extension(library().sample_images[i++ % kImagesPerBoard]);
        benchmark::DoNotOptimize(image);
    }
}

void cold_signature(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        // This cycles through the same 100 images as decode_image, so the two times are comparable
        // per image.
        Result<Signature> signature = compute_signature(library().sample_images[i++ % kImagesPerBoard]);
        benchmark::DoNotOptimize(signature);
    }
}

}  // namespace

int main(int argc, char** argv) {
    library();  // generated once, outside the timings
    // Only two iterations are run, since each cold scan rebuilds the signatures of all 2,000
    // images.
    benchmark::RegisterBenchmark("scan_cold", scan_cold)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("scan_warm", scan_warm)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark("decode_480x360_jpeg", decode_image)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    benchmark::RegisterBenchmark("signature_480x360_jpeg", cold_signature)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    bench::RatioReporter reporter;
    if (!bench::run_benchmarks(argc, argv, reporter)) return 1;
    // The ratios are printed after all runs, from the times the reporter recorded. A line is
    // skipped if either run is missing.
    reporter.print_ratio("scan_warm_vs_cold", "scan_warm", "scan_cold");
    reporter.print_ratio("signature_vs_decode_480x360", "signature_480x360_jpeg", "decode_480x360_jpeg");
    return 0;
}
