/*
 * Clips each rectangle to the canvas before touching pixels, then fills or lightens only the rows
 * and columns that remain.
 */
#include "export/pixel_canvas.h"

#include <algorithm>

#include "export/rounding.h"

namespace plume {

CanvasSpan clip_to_canvas(const RgbaImage& canvas, const PixelRect& rect) {
    // The end is computed with a saturating add, then both ends are clamped to 0..limit. For
    // example, x = -5 and width 10 on a canvas 8 wide give columns 0..5; a rectangle wholly left
    // or right of the canvas collapses to an empty span.
    const auto clip = [](std::int64_t start, std::uint32_t length, std::uint32_t limit,
                         std::uint32_t& lo, std::uint32_t& hi) {
        const std::int64_t end = add_saturating(start, length);
        lo = std::uint32_t(std::clamp<std::int64_t>(start, 0, limit));
        hi = std::uint32_t(std::clamp<std::int64_t>(end, 0, limit));
    };
    CanvasSpan span;
    clip(rect.x, rect.width, canvas.width, span.x0, span.x1);
    clip(rect.y, rect.height, canvas.height, span.y0, span.y1);
    return span;
}

void fill_rect(RgbaImage& canvas, const PixelRect& rect, Rgb color) {
    const CanvasSpan span = clip_to_canvas(canvas, rect);
    if (span.empty()) return;
    for (std::uint32_t y = span.y0; y < span.y1; ++y) {
        std::uint8_t* p = canvas.at(span.x0, y);
        for (std::uint32_t x = span.x0; x < span.x1; ++x, p += 4) {
            p[0] = color.r;
            p[1] = color.g;
            p[2] = color.b;
            p[3] = 255;
        }
    }
}

void lighten_rect(RgbaImage& canvas, const PixelRect& rect, float a) {
    const CanvasSpan span = clip_to_canvas(canvas, rect);
    if (span.empty()) return;
    // Only 256 inputs per channel: map them once.
    std::uint8_t table[256];
    // With a = 0.5, black maps to round(127.5) = 128 and white stays 255.
    for (int c = 0; c < 256; ++c) table[c] = round_to_byte(float(c) * (1.0f - a) + 255.0f * a);
    for (std::uint32_t y = span.y0; y < span.y1; ++y) {
        std::uint8_t* p = canvas.at(span.x0, y);
        for (std::uint32_t x = span.x0; x < span.x1; ++x, p += 4) {
            p[0] = table[p[0]];
            p[1] = table[p[1]];
            p[2] = table[p[2]];
        }
    }
}

RgbaImage make_export_canvas(std::uint32_t width, std::uint32_t height) {
    RgbaImage canvas(width, height);
    // fill_rect writes alpha 255, so the new canvas is opaque everywhere.
    fill_rect(canvas, {0, 0, width, height}, kExportBackground);
    return canvas;
}

}  // namespace plume
