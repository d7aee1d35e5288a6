/*
 * Lays out and draws one line of text with the embedded font. layout_text_line decodes the text to
 * scalars and takes each glyph from the font or, when the font lacks it, from a fallback face. It
 * kerns only between glyphs of the same face and records each glyph's pen position and pixel size.
 * draw_glyph_run turns each record into a pixel rectangle and hands it to blend_glyph_coverage,
 * which rasterizes the on-canvas part and blends red, green and blue towards the colour. Drawing
 * needs the Font the line was laid out with, since face numbers refer to its fallbacks.
 */
#include "export/text.h"

#include <algorithm>
#include <cmath>

#include "base/embedded.h"
#include "export/coverage_rasterizer.h"
#include "export/fallback_faces.h"
#include "export/rounding.h"
#include "base/text.h"

PLUME_EMBEDDED(export_font)

namespace plume {

// With SystemFonts the fallback faces are attached to the parsed font; with None, or when parsing
// fails, the result is returned as parse produced it.
Result<Font> parse_export_font(TextFallback fallback) {
    auto font = Font::parse(embedded_export_font());
    if (font && fallback == TextFallback::SystemFonts) {
        font->use_fallbacks(std::make_unique<FallbackFaces>(FontFallback()));
    }
    return font;
}

namespace {

// Control characters keep the font's own answer: they are never drawn from elsewhere.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Sizes are measured from ascender to descender, not by the em.
float units_of(const Font& font) { return float(font.ascender() - font.descender()); }

// The size a fallback face is drawn at for text of px pixels: faces are sized by
// ascender to descender, so the ratio of the two faces' line heights to their ems
// makes the fallback's em as large as the font's (within a factor of two, against
// fonts with odd metrics).
float fallback_size(const Font& font, const Font& fallback, float px) {
    // The ratio is line height per em; it is zero when a face has no em size.
    const auto ratio = [](const Font& f) {
        return f.units_per_em() == 0 ? 0.0f : units_of(f) / float(f.units_per_em());
    };
    const float mine = ratio(fallback);
    const float theirs = ratio(font);
    // A non-positive or NaN ratio on either side leaves the fallback at px.
    if (!(mine > 0.0f) || !(theirs > 0.0f)) return px;
    // For example, if the font's ratio is 1.0 and the fallback's is 1.5, the fallback is drawn at
    // 1.5 px, so its em (1.5 px / 1.5) equals the font's (px / 1.0). A ratio of 3 is held at 2.
    return px * std::clamp(mine / theirs, 0.5f, 2.0f);
}

Font& face_of(Font& font, std::uint16_t face) {
    FallbackFaces* fallbacks = font.fallbacks();
    // Face 0, or a font with no fallbacks, resolves to the font itself.
    return face == 0 || !fallbacks ? font : fallbacks->face(face);
}

}  // namespace

LaidOutLine layout_text_line(Font& font, std::string_view text, float px) {
    // k turns font units into pixels: ascender 800 and descender -200 at px 20 give k = 0.02, a
    // baseline 16 down and a height of 20, so the height always equals px.
    const float k = px / units_of(font);
    const float baseline = float(font.ascender()) * k;
    FallbackFaces* fallbacks = font.fallbacks();
    LaidOutLine line;
    float pen = 0.0f;
    std::uint16_t previous = 0;
    std::uint16_t previous_face = 0;
    bool first = true;
    for (const char32_t c : decode_utf8(text)) {
        std::uint16_t glyph = font.glyph_id(c);
        std::uint16_t face = 0;
        // Glyph 0 is the font's missing glyph; only then, and never for a control character, are
        // the fallbacks searched. When no face has the character, the font's glyph 0 is kept.
        if (glyph == 0 && fallbacks && !is_control(c)) {
            if (const auto found = fallbacks->find(c)) {
                glyph = found->glyph;
                face = found->face;
            }
        }
        if (face == 0) {
            // Kerning applies only when the previous glyph also came from the font itself; across
            // faces the pen just advances.
            if (!first && previous_face == 0) pen += k * float(font.kerning(previous, glyph));
            line.glyphs.push_back({glyph, px, px, pen, baseline});
            pen += k * float(font.advance(glyph));
        } else {
            Font& from = fallbacks->face(face);
            const float size = fallback_size(font, from, px);
            const float kf = size / units_of(from);
            // Within one fallback face, the pair is kerned in that face's own units.
            if (!first && previous_face == face) pen += kf * float(from.kerning(previous, glyph));
            line.glyphs.push_back({glyph, size, size, pen, baseline, face});
            pen += kf * float(from.advance(glyph));
        }
        previous = glyph;
        previous_face = face;
        first = false;
    }
    line.width = pen;
    line.height = baseline - float(font.descender()) * k;
    return line;
}

void draw_glyph_run(std::span<const GlyphRecord> glyphs, Font& font, RgbaImage& canvas, float x,
                    float y, Rgb color, float opacity) {
    for (const GlyphRecord& record : glyphs) {
        Font& from = face_of(font, record.face);
        const GlyphOutline& outline = from.outline(record.glyph);
        if (outline.draws_nothing()) continue;
        const float units = units_of(from);
        const float kx = record.scale_x / units;
        const float ky = record.scale_y / units;
        const float px = record.x + x;
        const float py = record.y + y;
        // Font y points up and canvas y points down, so the top is at py - y_max × ky. Floor and
        // ceil grow the box to whole pixels that cover the outline.
        const GlyphPixelRect rect{
            saturate_to<std::int64_t>(std::floor(px + outline.x_min * kx)),
            saturate_to<std::int64_t>(std::floor(py - outline.y_max * ky)),
            saturate_to<std::int64_t>(std::ceil(px + outline.x_max * kx)),
            saturate_to<std::int64_t>(std::ceil(py - outline.y_min * ky)),
        };
        blend_glyph_coverage(canvas, outline, rect, px, py, kx, ky, color, opacity);
    }
}

void blend_glyph_coverage(RgbaImage& canvas, const GlyphOutline& outline, const GlyphPixelRect& rect,
                          float px, float py, float kx, float ky, Rgb color, float opacity) {
    // Only the part of the glyph's rectangle on the canvas is rasterized: the
    // rasterizer folds what lies left of its grid into the first column, so the
    // visible pixels come out as they would from the whole rectangle.
    const std::int64_t left = std::max<std::int64_t>(rect.left, 0);
    const std::int64_t top = std::max<std::int64_t>(rect.top, 0);
    const std::int64_t right = std::min<std::int64_t>(rect.right, canvas.width);
    const std::int64_t bottom = std::min<std::int64_t>(rect.bottom, canvas.height);
    if (left >= right || top >= bottom) return;

    // The grid spans only the clipped rectangle; ox and oy move the glyph origin into grid
    // coordinates and may lie outside it.
    CoverageRasterizer grid(std::uint32_t(right - left), std::uint32_t(bottom - top));
    const float ox = px - float(left);
    const float oy = py - float(top);
    const auto map = [&](FontPoint p) { return GridPoint{p.x * kx + ox, oy - p.y * ky}; };
    for (const OutlineSegment& s : outline.segments) {
        switch (s.kind) {
            case SegmentKind::Line: grid.draw_line(map(s.points[0]), map(s.points[1])); break;
            case SegmentKind::Quad:
                grid.draw_quad(map(s.points[0]), map(s.points[1]), map(s.points[2]));
                break;
            case SegmentKind::Cubic:
                grid.draw_cubic(map(s.points[0]), map(s.points[1]), map(s.points[2]), map(s.points[3]));
                break;
        }
    }

    const float r = color.r, g = color.g, b = color.b;
    grid.for_each_cell([&](std::uint32_t column, std::uint32_t row, float coverage) {
        // The coverage's sign is dropped. An alpha above 1 is allowed, and round_to_byte clamps
        // the blend to 0..255.
        const float alpha = std::fabs(coverage) * opacity;
        // Cells with no coverage are skipped, leaving their pixel untouched.
        if (alpha == 0.0f) return;
        std::uint8_t* p = canvas.at(std::uint32_t(left) + column, std::uint32_t(top) + row);
        p[0] = round_to_byte(float(p[0]) * (1.0f - alpha) + r * alpha);
        p[1] = round_to_byte(float(p[1]) * (1.0f - alpha) + g * alpha);
        p[2] = round_to_byte(float(p[2]) * (1.0f - alpha) + b * alpha);
    });
}

}  // namespace plume
