#include "export/text.h"

#include <cmath>

#include <gtest/gtest.h>

#include "base/text.h"

namespace plume {
namespace {

// Figures of the carried font (DejaVu Sans ExtraLight), in font units.
constexpr float kUnits = 1901 + 483;  // ascender - descender
constexpr float kAdvanceA = 1401, kAdvanceV = 1401, kAdvanceL = 569, kAdvanceMissing = 1229;
constexpr float kKernAV = -131;

class ExportText : public ::testing::Test {
protected:
    void SetUp() override {
        auto parsed = parse_export_font();
        ASSERT_TRUE(parsed) << parsed.error();
        font_.emplace(std::move(parsed).value());
    }
    Font& font() { return *font_; }

    static RgbaImage canvas_of(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
        RgbaImage image(w, h);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            image.pixels[i] = (i % 4 == 3) ? std::uint8_t(i * 7 % 256) : value;  // varied alpha
        }
        return image;
    }

    std::optional<Font> font_;
};

TEST_F(ExportText, EmptyTextHasNoGlyphsAndTheSizeAsHeight) {
    const LaidOutLine line = layout_text_line(font(), "", 17.5f);
    EXPECT_TRUE(line.glyphs.empty());
    EXPECT_EQ(line.width, 0.0f);
    EXPECT_FLOAT_EQ(line.height, 17.5f);

    RgbaImage canvas = canvas_of(8, 8, 100);
    const RgbaImage before = canvas;
    draw_glyph_run(line.glyphs, font(), canvas, 1, 1, {255, 0, 0}, 1.0f);
    EXPECT_EQ(canvas, before);
}

TEST_F(ExportText, WidthIsTheAdvancesPlusKerningTimesTheScale) {
    const float px = 50.0f, k = px / kUnits;
    struct Case { const char* text; float units; };
    for (const Case c : {Case{"AV", kAdvanceA + kKernAV + kAdvanceV},  // a kerned pair
                         Case{"ll", 2 * kAdvanceL},                     // no kern entry
                         Case{"\xee\x80\x80", kAdvanceMissing}}) {      // U+E000: unmapped
        const LaidOutLine line = layout_text_line(font(), c.text, px);
        EXPECT_NEAR(line.width, c.units * k, 1e-3) << c.text;
        EXPECT_FLOAT_EQ(line.height, px);
    }
    const LaidOutLine av = layout_text_line(font(), "AV", px);
    ASSERT_EQ(av.glyphs.size(), 2u);
    EXPECT_NEAR(av.glyphs[1].x, (kAdvanceA + kKernAV) * k, 1e-4);
    EXPECT_NEAR(av.glyphs[0].y, 1901 * k, 1e-4);  // the baseline
    EXPECT_EQ(av.glyphs[0].scale_x, px);

    EXPECT_EQ(layout_text_line(font(), "\xee\x80\x80", px).glyphs[0].glyph, 0);
    // A newline is one more character of the line, with a glyph of its own.
    EXPECT_EQ(layout_text_line(font(), "a\nb", px).glyphs.size(), 3u);
}

TEST_F(ExportText, GlyphCoverageFillsTheOutline) {
    // "l" is the rectangle x 232..324, y 0..1556 in font units. At 238.4 px (a
    // tenth of a unit per pixel) drawn at x 0.8 it covers columns 24.0 to 33.2, and
    // with the baseline at row 190 it reaches up to 34.4.
    RgbaImage canvas(40, 200);
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        canvas.pixels[i] = canvas.pixels[i + 1] = canvas.pixels[i + 2] = 100;
        canvas.pixels[i + 3] = 77;
    }
    const LaidOutLine line = layout_text_line(font(), "l", 238.4f);
    draw_glyph_run(line.glyphs, font(), canvas, 0.8f, 190.0f - 190.1f, {200, 50, 0}, 1.0f);

    const auto px = [&](std::uint32_t x, std::uint32_t y) { return canvas.at(x, y); };
    EXPECT_EQ(px(24, 100)[0], 200);  // full coverage takes the colour exactly
    EXPECT_EQ(px(24, 100)[1], 50);
    EXPECT_EQ(px(32, 36)[2], 0);
    EXPECT_EQ(px(23, 100)[0], 100);  // left of the stem
    EXPECT_EQ(px(34, 100)[0], 100);  // right of it
    EXPECT_EQ(px(28, 33)[0], 100);   // above it
    EXPECT_EQ(px(28, 190)[0], 100);  // below the baseline
    EXPECT_NEAR(px(33, 100)[0], 100 + 0.2 * 100, 1);  // a fifth of the last column
    EXPECT_NEAR(px(28, 34)[0], 100 + 0.6 * 100, 1);   // the top row is 0.6 covered
    for (std::size_t i = 3; i < canvas.pixels.size(); i += 4) ASSERT_EQ(canvas.pixels[i], 77);
}

TEST_F(ExportText, CoverageAboveOneIsClamped) {
    // Two overlapping squares of the same winding give coverage 2 where they meet.
    GlyphOutline outline;
    const auto square = [&](float x0, float y0, float x1, float y1) {
        const FontPoint a{x0, y0}, b{x1, y0}, c{x1, y1}, d{x0, y1};
        for (const auto& [p, q] : {std::pair{a, b}, {b, c}, {c, d}, {d, a}}) {
            outline.segments.push_back({SegmentKind::Line, {p, q}});
        }
    };
    square(0, 0, 4, 4);
    square(2, 0, 6, 4);
    outline.x_min = 0, outline.y_min = 0, outline.x_max = 6, outline.y_max = 4;

    RgbaImage canvas = canvas_of(6, 4, 100);
    const RgbaImage before = canvas;
    // Font units as pixels, baseline at the bottom row's lower edge.
    blend_glyph_coverage(canvas, outline, {0, 0, 6, 4}, 0.0f, 4.0f, 1.0f, 1.0f, {200, 0, 100}, 1.0f);
    EXPECT_EQ(canvas.at(0, 0)[0], 200);  // coverage 1: the colour
    EXPECT_EQ(canvas.at(3, 0)[0], 255);  // 100 - 100 + 400 = 300, clamped
    EXPECT_EQ(canvas.at(3, 0)[1], 0);    // 100 - 100 + 0 = -100, clamped
    EXPECT_EQ(canvas.at(3, 0)[2], 100);  // 100 - 100 + 200 = 100
    for (std::size_t i = 3; i < canvas.pixels.size(); i += 4) ASSERT_EQ(canvas.pixels[i], before.pixels[i]);

    // Half opacity over coverage 1: halfway, rounded half away from zero.
    RgbaImage half = canvas_of(6, 4, 101);
    blend_glyph_coverage(half, outline, {0, 0, 6, 4}, 0.0f, 4.0f, 1.0f, 1.0f, {0, 0, 0}, 0.5f);
    EXPECT_EQ(half.at(0, 0)[0], 51);  // 50.5 -> 51
}

TEST_F(ExportText, TextOffTheCanvasIsDrawnOnlyWhereItLies) {
    // The same text drawn partly off a small canvas, and wholly on a large one
    // shifted by whole pixels, gives the same pixels where the two overlap.
    const LaidOutLine line = layout_text_line(font(), "Wag!", 30.0f);
    RgbaImage small = canvas_of(40, 20, 30);
    RgbaImage large = canvas_of(120, 80, 30);
    draw_glyph_run(line.glyphs, font(), small, -7.25f, -6.5f, {250, 240, 230}, 1.0f);
    draw_glyph_run(line.glyphs, font(), large, 32.75f, 33.5f, {250, 240, 230}, 1.0f);
    int changed = 0;
    for (std::uint32_t y = 0; y < small.height; ++y) {
        for (std::uint32_t x = 0; x < small.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(small.at(x, y)[c], large.at(x + 40, y + 40)[c], 1) << x << "," << y;
            }
            changed += small.at(x, y)[0] != 30;
        }
    }
    EXPECT_GT(changed, 20);
    // Wholly off the canvas: nothing changes, nothing breaks.
    RgbaImage tiny = canvas_of(5, 5, 30);
    const RgbaImage before = tiny;
    draw_glyph_run(line.glyphs, font(), tiny, -500.0f, 3.0f, {255, 255, 255}, 1.0f);
    draw_glyph_run(line.glyphs, font(), tiny, 3.0f, 1e30f, {255, 255, 255}, 1.0f);
    EXPECT_EQ(tiny, before);
}

TEST_F(ExportText, SpaceAdvancesButDrawsNothing) {
    const LaidOutLine line = layout_text_line(font(), "   ", 40.0f);
    EXPECT_GT(line.width, 20.0f);
    RgbaImage canvas = canvas_of(60, 50, 80);
    const RgbaImage before = canvas;
    draw_glyph_run(line.glyphs, font(), canvas, 2, 2, {255, 255, 255}, 1.0f);
    EXPECT_EQ(canvas, before);
}

}  // namespace
}  // namespace plume
