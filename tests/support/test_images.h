#pragma once
// Pictures that tests draw themselves.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include "image/image.h"

namespace plume::testing {

using Rgba = std::array<std::uint8_t, 4>;

// An image whose pixel (x, y) is paint(x, y) as {r, g, b, a}.
inline RgbaImage make_image(std::uint32_t w, std::uint32_t h,
                            const std::function<Rgba(std::uint32_t, std::uint32_t)>& paint) {
    RgbaImage image(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba c = paint(x, y);
            std::copy(c.begin(), c.end(), image.at(x, y));
        }
    }
    return image;
}

// Every pixel the same straight RGBA colour.
inline RgbaImage solid_image(std::uint32_t w, std::uint32_t h, Rgba rgba) {
    RgbaImage image(w, h);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::copy(rgba.begin(), rgba.end(), &image.pixels[i]);
    return image;
}

// Noise that does not compress: its PNG is about as large as its pixels, and every
// step over it (decoding, scaling, encoding) takes its full time. Opaque.
inline RgbaImage noise_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 12345) {
    RgbaImage image(w, h);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : image.pixels) {
        state = state * 1664525u + 1013904223u;
        byte = std::uint8_t(state >> 24);
    }
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

}  // namespace plume::testing
