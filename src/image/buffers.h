#pragma once
// Large pixel buffers. A fresh buffer of tens of megabytes costs more in page
// faults than decoding into it; where the system offers transparent huge pages
// on request, these ask for them before the first touch, so a 96 MB picture
// takes about fifty faults instead of twenty-four thousand.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/image.h"

namespace plume {

// A zeroed width x height RGBA image.
RgbaImage new_rgba_image(std::uint32_t width, std::uint32_t height);
// A copy of the image in a buffer of its own.
RgbaImage copy_rgba_image(const RgbaImage& image);
// A zeroed buffer of n values.
std::vector<float> new_float_buffer(std::size_t n);
std::vector<std::uint8_t> new_byte_buffer(std::size_t n);

// Working memory of n floats whose contents start undefined, for buffers that are
// written in full before they are read.
class ScratchFloats {
public:
    explicit ScratchFloats(std::size_t n);
    float* get() { return data_.get(); }

private:
    std::unique_ptr<float[]> data_;
};

}  // namespace plume
