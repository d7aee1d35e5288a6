/*
 * Draws a palette item as one strip per colour across its rectangle. Each strip is filled with its
 * colour and, when large enough, labelled with two lines: the colour's lightness text and, above
 * it, its hex text. The ink is dark or light according to the colour's CIE L*, so the label stands
 * out from the strip it sits on.
 */
#include "export/item_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/rounding.h"
#include "export/text.h"
#include "filters/color.h"

namespace plume {
namespace {

constexpr Rgb kDarkLabel{20, 20, 20};
constexpr Rgb kLightLabel{245, 245, 245};
constexpr float kLabelOpacity = 0.9f;

}  // namespace

// Strip i starts at round(i × step) and is ceil(step) long, so neighbours leave no gap and may
// overlap by a pixel. For example, width 100 in 3 strips gives a step of 33.33 and strips at 0, 33
// and 67, each 34 wide.
PixelRect palette_strip(const PixelRect& rect, std::size_t i, std::size_t n) {
    if (palette_strips_along_width(float(rect.width), float(rect.height))) {
        const float step = float(rect.width) / float(n);
        return {add_saturating(rect.x, round_to<std::int64_t>(float(i) * step)), rect.y,
                saturate_to<std::uint32_t>(std::ceil(double(step))), rect.height};
    }
    const float step = float(rect.height) / float(n);
    return {rect.x, add_saturating(rect.y, round_to<std::int64_t>(float(i) * step)), rect.width,
            saturate_to<std::uint32_t>(std::ceil(double(step)))};
}

void draw_palette_item(RgbaImage& canvas, Font& font, const kind::Palette& palette, const PixelRect& rect) {
    const std::size_t n = palette.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb color = palette.colors[i];
        const PixelRect strip = palette_strip(rect, i, n);
        fill_rect(canvas, strip, color);

        const std::uint32_t m = std::min(strip.width, strip.height);
        if (float(m) < kPaletteLabelMinSide) continue;
        // The label size is 13 % of the strip's shorter side, held within 9..28: a 100-pixel side
        // gives 13.
        const float size = std::clamp(0.13f * float(m), 9.0f, 28.0f);
        const float lightness = lightness_of_rgb(color.r, color.g, color.b);
        const Rgb ink = lightness > kPaletteDarkLabelAbove ? kDarkLabel : kLightLabel;

        const LaidOutLine value = layout_text_line(font, palette_lightness_text(lightness), size);
        const LaidOutLine hex = layout_text_line(font, palette_hex_text(color), size);
        const float x = float(strip.x) + size / 2.0f;
        // The value line's bottom sits half a size above the strip's bottom, and the hex line is
        // stacked directly above it.
        const float value_top = float(add_saturating(strip.y, strip.height)) - size / 2.0f - value.height;
        draw_glyph_run(value.glyphs, font, canvas, x, value_top, ink, kLabelOpacity);
        draw_glyph_run(hex.glyphs, font, canvas, x, value_top - hex.height, ink, kLabelOpacity);
    }
}

}  // namespace plume
