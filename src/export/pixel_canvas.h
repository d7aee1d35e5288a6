#pragma once
// Rectangles on the export canvas and the two plain fills drawn with them. Every
// operation clips its rectangle to the canvas first; the rectangle itself may lie
// partly or wholly outside.

#include <cstdint>

#include "board/look.h"
#include "board/records.h"
#include "image/image.h"

namespace plume {

// The colour every export canvas starts from.
inline constexpr Rgb kExportBackground = kBoardBackground;

struct PixelRect {
    std::int64_t x = 0;  // top-left pixel
    std::int64_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The columns [x0, x1) and rows [y0, y1) of a rectangle that lie on a canvas.
struct CanvasSpan {
    std::uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
CanvasSpan clip_to_canvas(const RgbaImage& canvas, const PixelRect& rect);

// Every pixel of the clipped rectangle becomes (r, g, b, 255).
void fill_rect(RgbaImage& canvas, const PixelRect& rect, Rgb color);

// Moves red, green and blue towards white by the factor a:
// c := round(c (1 - a) + 255 a), clamped. Alpha is not touched.
void lighten_rect(RgbaImage& canvas, const PixelRect& rect, float a);

// An opaque canvas of the given size filled with the background colour.
RgbaImage make_export_canvas(std::uint32_t width, std::uint32_t height);

}  // namespace plume
