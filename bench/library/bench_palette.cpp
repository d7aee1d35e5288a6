// extract_palette on a 6000 x 4000 image against the plain decode of a 6000 x 4000
// JPEG of the same picture: the palette's cost is bounded by its 160 x 160
// reduction, so it should stay a fraction of the decode.
#include <cstdio>

#include "bench_fixture.h"
#include "filters/palette.h"
#include "image/codec.h"

namespace {

using namespace plume;

struct Fixture {
    bench::ScratchFolder folder{"palette"};
    std::filesystem::path jpeg = folder.path() / "photo.jpg";
    RgbaImage decoded;

    Fixture() {
        bench::write_file(jpeg, bench::encode_jpeg(bench::generated_photo(6000, 4000, 11), 90));
        Result<RgbaImage> image = decode_image_file(jpeg);
        if (!image) throw std::runtime_error(image.error());
        decoded = std::move(*image);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void decode_6000x4000_jpeg(benchmark::State& state) {
    for (auto _ : state) {
        Result<RgbaImage> image = decode_image_file(fixture().jpeg);
        benchmark::DoNotOptimize(image);
    }
}

void extract_palette_6000x4000(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<PaletteEntry> palette = extract_palette(fixture().decoded, 6);
        benchmark::DoNotOptimize(palette);
    }
}

}  // namespace

int main(int argc, char** argv) {
    fixture();  // generated once, outside the timings
    benchmark::RegisterBenchmark("decode_6000x4000_jpeg", decode_6000x4000_jpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("extract_palette_6000x4000", extract_palette_6000x4000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    bench::RatioReporter reporter;
    if (!bench::run_benchmarks(argc, argv, reporter)) return 1;
    reporter.print_ratio("palette_vs_decode", "extract_palette_6000x4000", "decode_6000x4000_jpeg");
    return 0;
}
