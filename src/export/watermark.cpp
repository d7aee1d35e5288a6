/*
 * Sizes, places and draws the watermark. The text is trimmed and laid out once, then drawn at
 * every placement: first a black shadow offset down and right, then the white text on top of it.
 */
#include "export/watermark.h"

#include <algorithm>
#include <cmath>

#include "export/text.h"
#include "base/text.h"

namespace plume {

float watermark_text_size(std::uint32_t width, std::uint32_t height) {
    // A 1000 × 600 canvas gives 0.045 × 600 = 27; a 200 × 200 canvas would give 9 and is raised to
    // 14.
    return std::max(14.0f, 0.045f * float(std::min(width, height)));
}

float watermark_opacity(float opacity) {
    // fmax passes over NaN, so an unreadable opacity is drawn at the floor.
    return std::fmin(1.0f, std::fmax(0.1f, opacity));
}

std::vector<TextPlacement> watermark_placements(WatermarkPosition position, float width, float height,
                                                float size, float tw, float th) {
    // The corner positions keep a margin of 0.8 × size from the edges.
    const float m = 0.8f * size;
    switch (position) {
        case WatermarkPosition::TopLeft: return {{m, m}};
        case WatermarkPosition::TopRight: return {{width - tw - m, m}};
        case WatermarkPosition::BottomLeft: return {{m, height - th - m}};
        case WatermarkPosition::BottomRight: return {{width - tw - m, height - th - m}};
        case WatermarkPosition::Center: return {{(width - tw) / 2.0f, (height - th) / 2.0f}};
        case WatermarkPosition::Tiled: break;
    }
    std::vector<TextPlacement> tiles;
    // Tiles leave a gap of 3 × size between copies across, and rows are 3 × the text height apart.
    const float step_x = 3.0f * size + tw;
    const float step_y = 3.0f * th;
    // Steps that do not move (a zero-height text) would never leave the canvas.
    if (!(step_x > 0.0f) || !(step_y > 0.0f)) return tiles;
    int row = 0;
    // Rows start at y = -th, just above the canvas. Even rows start half a step left, so rows are
    // staggered: size 20 and tw 100 give step_x 160, with even rows at x = -80, 80, … and odd rows
    // at 0, 160, …
    for (float y = -th; y < height; y += step_y, ++row) {
        for (float x = row % 2 == 0 ? -step_x / 2.0f : 0.0f; x < width; x += step_x) tiles.push_back({x, y});
    }
    return tiles;
}

void draw_watermark(RgbaImage& canvas, Font& font, const Watermark& watermark) {
    const std::string_view text = trim_white_space(watermark.text);
    if (text.empty()) return;
    const float size = watermark_text_size(canvas.width, canvas.height);
    const LaidOutLine line = layout_text_line(font, text, size);
    const float opacity = watermark_opacity(watermark.opacity);
    // The shadow offset is a sixteenth of the size, at least one pixel.
    const float shadow = std::max(1.0f, size * 0.0625f);
    for (const TextPlacement& at : watermark_placements(watermark.position, float(canvas.width),
                                                        float(canvas.height), size, line.width, line.height)) {
        draw_glyph_run(line.glyphs, font, canvas, at.x + shadow, at.y + shadow, {0, 0, 0}, 0.55f * opacity);
        draw_glyph_run(line.glyphs, font, canvas, at.x, at.y, {255, 255, 255}, opacity);
    }
}

}  // namespace plume
