#pragma once
// How an image is shown or exported: 0 to 5 are the Analysis values of the same
// number, 6 the plain image, 7 grayscale.

#include <cstdint>
#include <string_view>

#include "image/image.h"

namespace plume {

enum class ViewMode : std::uint8_t {
    None = 0, Values3 = 1, Values5 = 2, Saturation = 3, Detail = 4, Squint = 5,
    Plain = 6, Gray = 7,
};

// Renders an RGBA image in the given view: an RGBA image of the same size.
RgbaImage apply_view_mode(const RgbaImage& image, ViewMode mode);
// The same, reusing the image's buffer where the view allows (the plain view,
// the value tones and the saturation map work in place).
RgbaImage apply_view_mode(RgbaImage&& image, ViewMode mode);

}  // namespace plume
