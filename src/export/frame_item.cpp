/*
 * Draws a frame item. Its body is slightly lightened and its title bar more so. Four border strips
 * are then laid in a fixed grey, and the title is set in the bar, centred vertically.
 */
#include "export/item_drawing.h"

#include <algorithm>

#include "export/rounding.h"
#include "export/text.h"

namespace plume {
namespace {

constexpr Rgb kFrameBorder{95, 95, 95};
constexpr Rgb kFrameTitle{235, 235, 235};

}  // namespace

void draw_frame_item(RgbaImage& canvas, Font& font, const kind::Frame& frame, const PixelRect& rect,
                     const ExportSizes& sizes) {
    lighten_rect(canvas, rect, 10.0f / 255.0f);
    // The bar is never taller than the frame, so a frame shorter than the title bar is all bar.
    const std::uint32_t bar = std::min(rect.height, sizes.title_bar);
    lighten_rect(canvas, {rect.x, rect.y, rect.width, bar}, 22.0f / 255.0f);

    const std::uint32_t t = sizes.border;
    // The bottom and right strips start one border width in from the far edges. For example, y
    // 100, height 40 and border 2 put the bottom strip at 138.
    const std::int64_t bottom = add_saturating(rect.y, std::int64_t(rect.height) - std::int64_t(t));
    const std::int64_t right = add_saturating(rect.x, std::int64_t(rect.width) - std::int64_t(t));
    fill_rect(canvas, {rect.x, rect.y, rect.width, t}, kFrameBorder);
    fill_rect(canvas, {rect.x, bottom, rect.width, t}, kFrameBorder);
    fill_rect(canvas, {rect.x, rect.y, t, rect.height}, kFrameBorder);
    fill_rect(canvas, {right, rect.y, t, rect.height}, kFrameBorder);

    const LaidOutLine title = layout_text_line(font, frame.title, sizes.title_size);
    // The title starts title_inset in from the left, and its line height is centred in the bar.
    // For example, a bar of 24 and a height of 16 place it 4 below the top.
    draw_glyph_run(title.glyphs, font, canvas, float(rect.x) + sizes.title_inset,
                   float(rect.y) + (float(bar) - title.height) / 2.0f, kFrameTitle, 1.0f);
}

}  // namespace plume
