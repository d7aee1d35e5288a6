#pragma once
// An RGBA picture with 8 bits a channel, rows top to bottom, straight (not
// premultiplied) alpha unless a caller says otherwise.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plume {

// One opaque colour, 8 bits a channel (a palette's entries).
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    RgbaImage() = default;
    RgbaImage(std::uint32_t w, std::uint32_t h)
        : width(w), height(h), pixels(std::size_t(w) * h * 4, 0) {}

    bool empty() const { return width == 0 || height == 0; }
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &pixels[(std::size_t(y) * width + x) * 4]; }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return &pixels[(std::size_t(y) * width + x) * 4];
    }
    bool operator==(const RgbaImage&) const = default;
};

}  // namespace plume
