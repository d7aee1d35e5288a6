// Pixel-exact operations: luma, quarter turns, mirroring, cropping, blending.

#include "image/ops.h"

#include "image/buffers.h"

#include <algorithm>
#include <cstring>

namespace plume {

void to_grayscale_in_place(RgbaImage& image) {
    std::uint8_t* p = image.pixels.data();
    // Pixels are four packed RGBA bytes with no row padding, so the image is one flat run of width
    // * height pixels.
    const std::size_t n = std::size_t(image.width) * image.height;
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        // The weights sum to 10000, so white stays 255; pure red gives 2126 * 255 / 10000 = 54,
        // truncated.
        const std::uint32_t luma = (2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u;
        p[0] = p[1] = p[2] = std::uint8_t(luma);
    }
}

RgbaImage to_grayscale(const RgbaImage& image) {
    RgbaImage out = copy_rgba_image(image);
    to_grayscale_in_place(out);
    return out;
}

RgbaImage rotate_quarter_turns(const RgbaImage& image, unsigned turns) {
    turns &= 3;
    if (turns == 0) return copy_rgba_image(image);
    const std::uint32_t w = image.width, h = image.height;
    if (turns == 2) {
        RgbaImage out = new_rgba_image(w, h);
        const std::size_t n = std::size_t(w) * h;
        const std::uint8_t* src = image.pixels.data();
        std::uint8_t* dst = out.pixels.data();
        // Reversing the pixel order is a half turn: in a 3 x 2 image index 0, the top-left, lands
        // on index 5, the bottom-right.
        for (std::size_t i = 0; i < n; ++i) std::memcpy(dst + (n - 1 - i) * 4, src + i * 4, 4);
        return out;
    }
    // One or three turns swap the axes, so the output is h wide and w tall.
    RgbaImage out = new_rgba_image(h, w);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Clockwise: the left column becomes the top row.
            const std::uint32_t nx = turns == 1 ? h - 1 - y : y;
            // Three turns send (x, y) to (y, w - 1 - x), so the right column becomes the top row.
            const std::uint32_t ny = turns == 1 ? x : w - 1 - x;
            std::memcpy(out.at(nx, ny), image.at(x, y), 4);
        }
    }
    return out;
}

RgbaImage flip_horizontal(const RgbaImage& image) {
    RgbaImage out = new_rgba_image(image.width, image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::memcpy(out.at(image.width - 1 - x, y), image.at(x, y), 4);
        }
    }
    return out;
}

RgbaImage crop(const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height) {
    x = std::min(x, image.width);
    y = std::min(y, image.height);
    // x and y are clamped first so these subtractions cannot wrap: in a 100-wide image x = 90 with
    // width 50 gives width 10, and x = 200 gives x = 100 and width 0.
    width = std::min(width, image.width - x);
    height = std::min(height, image.height - y);
    RgbaImage out = new_rgba_image(width, height);
    for (std::uint32_t row = 0; row < height && width > 0; ++row) {
        std::memcpy(out.at(0, row), image.at(x, y + row), std::size_t(width) * 4);
    }
    return out;
}

void blend_pixel(std::uint8_t* dst, const std::uint8_t* src) {
    const std::uint8_t src_alpha = src[3];
    // A fully transparent source leaves dst as it is, and a fully opaque one replaces it byte for
    // byte without the float path.
    if (src_alpha == 0) return;
    if (src_alpha == 255) {
        std::memcpy(dst, src, 4);
        return;
    }
    const float sa = src_alpha / 255.0f;
    const float da = dst[3] / 255.0f;
    // Over an opaque pixel the result is opaque exactly; computed, it can come out a
    // hair below 1 and truncate to 254.
    const float ra = dst[3] == 255 ? 1.0f : sa + da - sa * da;
    if (ra == 0.0f) return;
    // The bytes are truncated; the small allowance keeps float noise from turning an
    // exact result (such as a colour blended over itself) into the byte below it.
    constexpr float kNoise = 1e-3f;
    for (int c = 0; c < 3; ++c) {
        const float sc = src[c] / 255.0f;
        const float dc = dst[c] / 255.0f;
        // Straight alpha: colours are weighted by their alphas and divided by the result alpha.
        // Red at alpha 128 over opaque black gives ra = 1 and red 255 * 0.502 + 0.001, stored as
        // 128.
        const float v = (sc * sa + dc * da * (1.0f - sa)) / ra;
        dst[c] = std::uint8_t(std::clamp(255.0f * v + kNoise, 0.0f, 255.0f));
    }
    dst[3] = std::uint8_t(std::clamp(255.0f * ra + kNoise, 0.0f, 255.0f));
}

void blend_over(RgbaImage& dst, const RgbaImage& src, std::int64_t x, std::int64_t y) {
    const std::int64_t x0 = std::max<std::int64_t>(0, x);
    const std::int64_t y0 = std::max<std::int64_t>(0, y);
    const std::int64_t x1 = std::min<std::int64_t>(dst.width, x + std::int64_t(src.width));
    const std::int64_t y1 = std::min<std::int64_t>(dst.height, y + std::int64_t(src.height));
    for (std::int64_t dy = y0; dy < y1; ++dy) {
        std::uint8_t* d = dst.at(std::uint32_t(x0), std::uint32_t(dy));
        // The source pixel under dst column x0 is column x0 - x; with x = -3, src column 3 lands
        // on dst column 0. An empty overlap leaves x0 >= x1 or y0 >= y1 and runs no loop.
        const std::uint8_t* s = src.at(std::uint32_t(x0 - x), std::uint32_t(dy - y));
        for (std::int64_t dx = x0; dx < x1; ++dx, d += 4, s += 4) blend_pixel(d, s);
    }
}

}  // namespace plume
