// Palette extraction over arbitrary sizes, colour counts and pixels. Beyond not
// crashing, every result must keep the contract: at most k entries, shares in
// (0, 1] summing to 1, largest first, and the same output for the same input.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "filters/palette.h"

namespace {

// 1 to 192 from two bytes: both the direct and the squeezed (above 160) sampling path.
std::uint32_t side(const std::uint8_t* p) { return 1 + (std::uint32_t(p[0]) << 8 | p[1]) % 192; }

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint32_t w = side(data);
    const std::uint32_t h = side(data + 2);
    const std::size_t k = data[4] % 12;
    data += 5;
    size -= 5;

    plume::RgbaImage image(w, h);
    // The remaining bytes tile the pixels; with none left the image stays transparent.
    if (size > 0) {
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = data[i % size];
    }

    const std::vector<plume::PaletteEntry> palette = plume::extract_palette(image, k);
    check(palette.size() <= k);
    float total = 0.0f;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        check(palette[i].share > 0.0f && palette[i].share <= 1.0f);
        if (i > 0) check(palette[i - 1].share >= palette[i].share);
        total += palette[i].share;
    }
    check(palette.empty() || std::fabs(total - 1.0f) < 1e-3f);
    check(plume::extract_palette(image, k) == palette);
    return 0;
}
