/*
 * Converts between sRGB bytes, linear light, relative luminance, CIE L*, Lab and HSV.
 * lightness_of_rgb and srgb_to_lab read the encoded bytes through a 256-entry linear table built
 * on first use, so pixel loops never call pow.
 */
#include "filters/color.h"

#include <algorithm>
#include <cmath>

namespace plume {

float srgb_to_linear(float c) {
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

const std::array<float, 256>& srgb_to_linear_table() {
    // As a function-local static, the table is initialized once by C++, even when first calls
    // happen concurrently.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[std::size_t(i)] = srgb_to_linear(float(i) / 255.0f);
        return t;
    }();
    return table;
}

std::uint8_t linear_to_srgb_byte(float y) {
    // Clamping before float_to_byte holds negative inputs at 0 and inputs above 1 at 255.
    const float c = y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 0.41666666f) - 0.055f;
    return float_to_byte(std::clamp(c, 0.0f, 1.0f) * 255.0f);
}

float relative_luminance(float r, float g, float b) {
    return (0.2126f * r + 0.7152f * g) + 0.0722f * b;
}

float lightness_from_luminance(float y) {
    // Above the CIE cutoff L* follows a cube root, and below it a straight line: y = 0.18 gives
    // 116 × 0.5646 − 16 ≈ 49.5.
    if (y > 0.008856452f) return 116.0f * std::cbrt(y) - 16.0f;
    return y * 24389.0f / 27.0f;
}

float luminance_from_lightness(float l) {
    // L* = 8 is where the two pieces meet, so this inverts lightness_from_luminance piece by
    // piece.
    if (l > 8.0f) {
        const float t = (l + 16.0f) / 116.0f;
        return t * t * t;
    }
    return l * 27.0f / 24389.0f;
}

float lightness_of_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const auto& lin = srgb_to_linear_table();
    return lightness_from_luminance(relative_luminance(lin[r], lin[g], lin[b]));
}

namespace {

float lab_f(float t) {
    if (t > 0.008856452f) return std::cbrt(t);
    return (903.2963f * t + 16.0f) / 116.0f;
}

}  // namespace

Lab srgb_to_lab(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
    const auto& lin = srgb_to_linear_table();
    const float r = lin[r8], g = lin[g8], b = lin[b8];
    // X and Z are divided by the D65 white's X and Z, so white comes out near (100, 0, 0).
    const float x = (0.4124f * r + 0.3576f * g + 0.1805f * b) / 0.95047f;
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float z = (0.0193f * r + 0.1192f * g + 0.9505f * b) / 1.08883f;
    const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
    return Lab{116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

Hsv rgb_to_hsv(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
    const float r = r8 / 255.0f, g = g8 / 255.0f, b = b8 / 255.0f;
    const float v = std::max({r, g, b});
    const float delta = v - std::min({r, g, b});
    Hsv out;
    out.v = v;
    out.s = v > 0.0f ? delta / v : 0.0f;
    if (delta == 0.0f) {
        out.h = 0.0f;
    } else if (r == v) {  // red wins a tie for the largest, then green
        // fmod keeps the sign, so a negative ratio is wrapped: magenta (255, 0, 255) gives -1,
        // then 5, so 300 degrees.
        float h = std::fmod((g - b) / delta, 6.0f);
        if (h < 0.0f) h += 6.0f;
        out.h = 60.0f * h;
    } else if (g == v) {
        out.h = 60.0f * ((b - r) / delta + 2.0f);
    } else {
        out.h = 60.0f * ((r - g) / delta + 4.0f);
    }
    return out;
}

}  // namespace plume
