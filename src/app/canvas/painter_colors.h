#pragma once
// The painter's colour rules. Every colour handed to the draw list is premultiplied
// 8-bit RGBA; fading scales all four channels, so a faded colour stays premultiplied.

#include <algorithm>
#include <cstdint>

#include <imgui.h>

namespace plume {

// A float as a colour byte: x + 0.5 truncated, clamped to 0..255; NaN gives 0.
inline std::uint8_t color_byte(float x) {
    if (!(x > 0.0f)) return 0;
    return std::uint8_t(std::min(255.0f, x + 0.5f));
}

inline ImU32 white_at(std::uint8_t a) { return IM_COL32(a, a, a, a); }
inline ImU32 black_at(std::uint8_t a) { return IM_COL32(0, 0, 0, a); }
inline ImU32 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }

// The opaque colour (r, g, b) faded by f: (R(r·f), R(g·f), R(b·f), R(255·f)). Unfaded
// (f = 1, the usual case) every byte stays as it is.
inline ImU32 faded(std::uint8_t r, std::uint8_t g, std::uint8_t b, float f) {
    if (f == 1.0f) return opaque(r, g, b);
    return IM_COL32(color_byte(r * f), color_byte(g * f), color_byte(b * f), color_byte(255.0f * f));
}

}  // namespace plume
