#pragma once
// Colour maths shared by the canvas, the study views, the library and the web
// search. All arithmetic is in 32-bit floats; sRGB values are bytes or fractions
// of 255, the white point is D65.

#include <array>
#include <cstdint>

namespace plume {

// A float to a byte: rounded half away from zero, then clamped to 0..255; NaN is 0.
// Inline: pixel loops call it for every channel.
inline std::uint8_t float_to_byte(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 255.0f) return 255;
    // trunc, then up when the fraction is at least a half; v - whole is exact here.
    const int whole = int(v);
    return std::uint8_t(whole + (v - float(whole) >= 0.5f ? 1 : 0));
}

// An sRGB-encoded channel in 0..1 (a byte divided by 255) to linear light.
float srgb_to_linear(float c);
// srgb_to_linear of each byte value, for loops over pixels.
const std::array<float, 256>& srgb_to_linear_table();
// Linear light to an encoded byte (the exponent is 1/2.4 stored as 0.41666666).
std::uint8_t linear_to_srgb_byte(float y);

// Y of linear R, G, B with the Rec. 709 weights, summed as (0.2126 R + 0.7152 G) + 0.0722 B.
float relative_luminance(float r, float g, float b);
// CIE L* (0 to 100) from Y, and back.
float lightness_from_luminance(float y);
float luminance_from_lightness(float l);
// CIE L* of an sRGB colour.
float lightness_of_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b);

struct Lab {
    float l = 0, a = 0, b = 0;
};
Lab srgb_to_lab(std::uint8_t r, std::uint8_t g, std::uint8_t b);

struct Hsv {
    float h = 0;  // degrees, 0 up to 360; 0 for greys
    float s = 0;  // (max - min) / max; 0 when v is 0 (callers that care test v)
    float v = 0;  // the largest of r, g, b over 255
};
Hsv rgb_to_hsv(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace plume
