#include "library/signature.h"

#include "filters/color.h"
#include "image/codec.h"
#include "image/ops.h"

namespace plume {

namespace {

constexpr std::uint32_t kGridSource = 32;  // the reduction the grid is taken from
constexpr std::uint32_t kCellSide = kGridSource / kSignatureGridSide;
constexpr float kCellWeight = 1.0f / float(kCellSide * kCellSide);  // 0.0625: sixteen pixels a cell

}  // namespace

std::uint8_t signature_cell_value(float mean) { return float_to_byte(mean); }

std::vector<std::uint8_t> signature_values(const RgbaImage& image) {
    const RgbaImage small = resize_exact(image, kGridSource, kGridSource, ResizeFilter::Triangle);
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
    Signature signature;
    signature.values = signature_values(*decoded);
    signature.palette = extract_palette(*decoded, kSignaturePaletteSize);
    return signature;
}

}  // namespace plume
