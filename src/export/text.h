#pragma once
// One-line text for the export picture: lay a text out with the carried font,
// then rasterize and blend its glyphs straight into an RGBA canvas. There is no
// shaping: every character becomes one glyph, placed by advances and `kern` pairs.
// A character the carried font lacks is taken from the first fallback face that has
// it, sized so its em matches the carried font's, with that face's advance; pairs of
// glyphs from different faces are not kerned.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "board/records.h"
#include "export/font.h"
#include "image/image.h"

namespace plume {

// One glyph of a laid-out line. The position is relative to the line's top-left
// corner, y being the baseline; the scale is the text size in pixels at which the
// glyph's face is drawn (ascender to descender of that face).
struct GlyphRecord {
    std::uint16_t glyph = 0;
    float scale_x = 0.0f;
    float scale_y = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    std::uint16_t face = 0;  // 0: the font itself; else its fallback face (FallbackFaces)
};

struct LaidOutLine {
    std::vector<GlyphRecord> glyphs;  // in text order
    float width = 0.0f;               // pen position after the last glyph
    float height = 0.0f;              // ascender to descender: the text size
};

// Where characters the carried font lacks come from.
enum class TextFallback {
    SystemFonts,  // the linked-in faces, then the system's fonts
    None,         // nowhere: they are drawn as the missing-glyph shape
};

// The font carried inside the program (DejaVu Sans ExtraLight); it always parses.
Result<Font> parse_export_font(TextFallback fallback = TextFallback::SystemFonts);

// Lays out the text as a single line at px pixels; control characters, newlines
// included, are looked up and placed like any other character.
LaidOutLine layout_text_line(Font& font, std::string_view text, float px);

// Draws the glyphs with the line's top-left corner at (x, y). Only red, green and
// blue change; alpha is never touched. Parts off the canvas are skipped.
void draw_glyph_run(std::span<const GlyphRecord> glyphs, Font& font, RgbaImage& canvas, float x,
                    float y, Rgb color, float opacity);

// The pixel rectangle a glyph covers; right and bottom are exclusive.
struct GlyphPixelRect {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// Rasterizes one glyph, its baseline origin at (px, py) and font units scaled by
// (kx, ky), over its pixel rectangle, and blends each pixel towards the colour by
// alpha = |coverage| × opacity (not limited to 1; results are clamped to 0..255).
void blend_glyph_coverage(RgbaImage& canvas, const GlyphOutline& outline, const GlyphPixelRect& rect,
                          float px, float py, float kx, float ky, Rgb color, float opacity);

}  // namespace plume
