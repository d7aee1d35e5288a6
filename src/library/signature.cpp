#include "library/signature.h"

#include <algorithm>

#include "filters/color.h"
#include "image/codec.h"
#include "image/ops.h"
#include "image/parallel.h"

namespace plume {

namespace {

constexpr std::uint32_t kGridSource = 32;  // the reduction the grid is taken from
constexpr std::uint32_t kCellSide = kGridSource / kSignatureGridSide;
constexpr float kCellWeight = 1.0f / float(kCellSide * kCellSide);  // 0.0625: sixteen pixels a cell
// Both summaries read the whole decoded picture; below this many pixels a worker
// thread costs more than it saves.
constexpr std::size_t kPixelsPerWorker = std::size_t(1) << 20;

}  // namespace

std::uint8_t signature_cell_value(float mean) { return float_to_byte(mean); }

std::vector<std::uint8_t> signature_values(const RgbaImage& image, unsigned workers) {
    const RgbaImage small = resize_exact(image, kGridSource, kGridSource, ResizeFilter::Triangle, workers);
    float cells[kSignatureCells] = {};
    for (std::uint32_t y = 0; y < kGridSource; ++y) {
        for (std::uint32_t x = 0; x < kGridSource; ++x) {
            const std::uint8_t* p = small.at(x, y);  // alpha ignored
            cells[(y / kCellSide) * kSignatureGridSide + x / kCellSide] +=
                lightness_of_rgb(p[0], p[1], p[2]) * kCellWeight;
        }
    }
    std::vector<std::uint8_t> values(kSignatureCells);
    for (std::size_t i = 0; i < kSignatureCells; ++i) values[i] = signature_cell_value(cells[i]);
    return values;
}

Result<Signature> compute_signature(const std::filesystem::path& image_file) {
    Result<RgbaImage> decoded = decode_image_file_by_extension(image_file);
    if (!decoded) return Error{decoded.error()};
    // The two summaries are independent reductions of a picture far larger than
    // either: they run side by side, each over half the cores.
    const std::size_t pixels = std::size_t(decoded->width) * decoded->height;
    const unsigned workers = useful_workers(pixels, kPixelsPerWorker, all_cores());
    const unsigned half = std::max(1u, workers / 2);
    Signature signature;
    parallel_ranges(2, workers > 1 ? 2 : 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t part = begin; part < end; ++part) {
            if (part == 0) signature.values = signature_values(*decoded, half);
            else signature.palette = extract_palette(*decoded, kSignaturePaletteSize, half);
        }
    });
    return signature;
}

}  // namespace plume
