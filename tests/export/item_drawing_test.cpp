/*
 * Checks the export's per-item drawing helpers: crop rounding, palette strips and labels, note
 * line breaking and clipping, frame body, bar and border, and watermark placement, size and
 * opacity. Pure geometry functions are compared against case tables. Drawing tests start from a
 * fresh make_export_canvas, draw one item with the FontTest fixture's font, and then count pixels
 * in chosen regions that differ from a reference colour. A region with no differing pixels shows
 * where the drawing must not reach.
 */
#include "export/item_drawing.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "export/note_text.h"
#include "export/pixel_canvas.h"
#include "board/look.h"
#include "export/text.h"
#include "export/watermark.h"
#include "export_fixture.h"

namespace plume {
namespace {

using export_test::count_other_than;
using export_test::FontTest;
using export_test::pixel_rgb;

TEST(CropPixels, RoundsThenLimitsToTheImage) {
    // The crop is given as fractions of the image, in the order min_x, min_y, max_x, max_y, and
    // the expected result is in whole pixels.
    struct Case { std::uint32_t w, h; CropRect crop; CropPixels expected; };
    const Case cases[] = {
        {101, 10, {0.25f, 0, 0.75f, 1}, {25, 0, 51, 10}},     // 25.25 -> 25, 50.5 -> 51
        {100, 100, {0.3f, 0.3f, 0.3f, 0.3f}, {30, 30, 1, 1}},  // empty sides become 1
        {100, 50, {1, 1, 1, 1}, {100, 50, 0, 0}},              // at the far edge nothing is left
        {100, 50, {-0.5f, 0.5f, 2, 3}, {0, 25, 100, 25}},      // beyond the image: limited
        {7, 3, {0, 0, NAN, 1}, {0, 0, 1, 3}},                  // NaN saturates to 0, then 1
    };
    for (const Case& c : cases) {
        // An empty crop inside the image grows to 1 pixel on each side, while one at the far edge
        // keeps 0 because no pixel is left to take.
        EXPECT_EQ(crop_pixels(c.w, c.h, c.crop), c.expected)
            << c.w << "x" << c.h << " crop " << c.crop.min_x << "," << c.crop.max_x;
    }
}

// Rects that are wider than tall, or square, are split into side-by-side strips, and taller ones
// are stacked. A strip's start is rounded and its size is rounded up, so neighbouring strips
// overlap rather than leave gaps. For example, 3 stacked strips in a height of 100 start at 0, 33
// and 67 (66.67 rounded), and each is 34 high.
TEST(PaletteStrip, SideBySideOrStacked) {
    struct Case { PixelRect rect; std::size_t n, i; PixelRect expected; };
    const Case cases[] = {
        {{10, 20, 300, 60}, 6, 5, {260, 20, 50, 60}},
        {{0, 0, 300, 60}, 7, 4, {171, 0, 43, 60}},  // 4 x 42.857 = 171.4; ceil 42.857 = 43
        {{0, 0, 40, 100}, 3, 1, {0, 33, 40, 34}},   // stacked: 33.3 -> 33; ceil 33.3 = 34
        {{0, 0, 40, 100}, 3, 2, {0, 67, 40, 34}},
        {{5, 5, 50, 50}, 1, 0, {5, 5, 50, 50}},     // square: side by side
    };
    for (const Case& c : cases) EXPECT_EQ(palette_strip(c.rect, c.i, c.n), c.expected) << c.n << " " << c.i;
}

// The hex text uses two uppercase digits per channel. Lightness is rounded with halves going to
// the even neighbour (52.5 gives 52, 53.5 gives 54), and a slightly negative value prints as 0.
TEST(PaletteLabel, Texts) {
    EXPECT_EQ(palette_hex_text({247, 226, 124}), "#F7E27C");
    EXPECT_EQ(palette_hex_text({0, 10, 255}), "#000AFF");
    struct Case { float lightness; const char* text; };
    for (const Case c : {Case{53.585f, "L* 54"}, Case{52.5f, "L* 52"}, Case{53.5f, "L* 54"},
                         Case{100.0f, "L* 100"}, Case{0.0f, "L* 0"}, Case{-0.2f, "L* 0"}}) {
        EXPECT_EQ(palette_lightness_text(c.lightness), c.text) << c.lightness;
    }
}

class PaletteDrawing : public FontTest {};

TEST_F(PaletteDrawing, LabelsOnlyFromA52PixelSide) {
    const Rgb color{247, 226, 124};
    // Sides of 51 and 52 fall either side of kPaletteLabelMinSide; 120 checks a larger label.
    for (const std::uint32_t side : {51u, 52u, 120u}) {
        RgbaImage canvas = make_export_canvas(200, 200);
        draw_palette_item(canvas, font(), kind::Palette{{color}}, {10, 10, side, side});
        // Every pixel inside the swatch that is not the swatch colour counts as label ink.
        const int label_pixels = count_other_than(canvas, color, 10, 10, 10 + side, 10 + side);
        if (side < kPaletteLabelMinSide) {
            EXPECT_EQ(label_pixels, 0) << side;
        } else {
            EXPECT_GT(label_pixels, 0) << side;
        }
        // The label stays inside its strip, in the lower left.
        EXPECT_EQ(count_other_than(canvas, kExportBackground, 10 + side, 0, 200, 200), 0);
        // Two lines of size S = clamp(0.13 m, 9, 28) above a bottom margin of S / 2.
        const float size = std::clamp(0.13f * float(side), 9.0f, 28.0f);
        // For side 52 the size is clamp(6.76, 9, 28) = 9, so the label may begin at floor(62 -
        // 22.5) = 39. For side 120 the size is 15.6 and the top is floor(130 - 39) = 91.
        const auto label_top = std::uint32_t(std::floor(10 + float(side) - 2.5f * size));
        EXPECT_EQ(count_other_than(canvas, color, 10, 10, 10 + side, label_top), 0) << side;
        // The left margin of half the label size must stay clear; for side 120 that is x from 10
        // to 17.
        EXPECT_EQ(count_other_than(canvas, color, 10, 10, 10 + std::uint32_t(size / 2), 10 + side), 0) << side;
    }
}

// Only the red channel is compared. A colour with red above 128 counts as light, and its label may
// only darken pixels, never lighten them, even at glyph edges.
TEST_F(PaletteDrawing, LightColoursGetDarkLabelsAndDarkOnesLight) {
    for (const Rgb color : {Rgb{240, 240, 240}, Rgb{20, 30, 60}}) {
        RgbaImage canvas = make_export_canvas(120, 120);
        draw_palette_item(canvas, font(), kind::Palette{{color}}, {0, 0, 120, 120});
        int darker = 0, lighter = 0;
        for (std::uint32_t y = 0; y < 120; ++y) {
            for (std::uint32_t x = 0; x < 120; ++x) {
                const int d = int(pixel_rgb(canvas, x, y).r) - int(color.r);
                darker += d < 0;
                lighter += d > 0;
            }
        }
        if (color.r > 128) {
            EXPECT_GT(darker, 0);
            EXPECT_EQ(lighter, 0);
        } else {
            EXPECT_GT(lighter, 0);
            EXPECT_EQ(darker, 0);
        }
    }
}

TEST_F(PaletteDrawing, NoColoursDrawNothing) {
    RgbaImage canvas = make_export_canvas(50, 50);
    const RgbaImage before = canvas;
    draw_palette_item(canvas, font(), kind::Palette{}, {0, 0, 50, 50});
    // A palette with no colours leaves the canvas byte for byte as it was.
    EXPECT_EQ(canvas, before);
}

// Every character 10 wide at a scale of 1, "i" 4 wide, blanks as given: widths in the
// cases below are easy to count.
TextAdvances fixed_advances() {
    // TextAdvances pairs an advance function with a scale; a tab is 40 wide, so it counts as one
    // wide blank.
    return {[](char32_t c) { return c == 'i' ? 4.0f : c == '\t' ? 40.0f : 10.0f; }, 1.0f};
}

// Lines come back as byte ranges into the text. measured counts the lines that take room, so the
// caret's empty line after a final line feed is not counted. For example, "iiiii iiii" is 9 × 4 +
// 10 = 46 wide and just fits 46. "aa\tbb" is 20 + 40 + 20 = 80, so it breaks at the tab for a
// width of 70.
TEST(NoteLines, BreakAfterWordsAndPunctuationAndCutWordsLongerThanALine) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        float width;
        Lines expected;
        std::size_t measured;
    };
    const Case cases[] = {
        {"empty", "", 100, {""}, 1},
        {"fits", "ab cd", 50, {"ab cd"}, 1},
        {"a hair too narrow", "ab cd", 49.9f, {"ab", "cd"}, 2},
        {"blanks at a break are skipped", "aaa    bbb", 50, {"aaa", "bbb"}, 2},
        {"blanks at the end take no room", "aaaaa   ", 50, {"aaaaa   "}, 1},
        {"hard breaks", "a\nb\nc", 100, {"a", "b", "c"}, 3},
        {"an empty paragraph", "a\n\nb", 100, {"a", "", "b"}, 3},
        {"a final line feed: the caret's line, not measured", "a\n", 100, {"a", ""}, 1},
        {"two final line feeds", "a\n\n", 100, {"a", "", ""}, 2},
        {"only a line feed", "\n", 100, {"", ""}, 1},
        {"a hard break after a wrapped line", "aaaa bbbb\ncc", 50, {"aaaa", "bbbb", "cc"}, 3},
        {"after a comma", "aaa,bbb", 50, {"aaa,", "bbb"}, 2},
        {"not after a hyphen", "aa-bbbb cc", 80, {"aa-bbbb", "cc"}, 2},
        {"a word longer than a line is cut", "abcdefghijkl", 50, {"abcde", "fghij", "kl"}, 3},
        {"after a word, a long word starts a line", "xy abcdefghijkl", 50, {"xy", "abcde", "fghij", "kl"}, 4},
        {"narrow letters", "iiiii iiii", 46, {"iiiii iiii"}, 1},
        {"a tab is a blank", "aa\tbb", 70, {"aa", "bb"}, 2},
        {"not even one character fits", "abc", 0.5f, {"a", "b", "c"}, 3},
        {"several characters of UTF-8", "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9", 35, {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NoteLines lines = break_note_lines(c.text, c.width, fixed_advances());
        Lines texts;
        for (const NoteLine& line : lines.lines) texts.push_back(c.text.substr(line.begin, line.end - line.begin));
        EXPECT_EQ(texts, c.expected);
        EXPECT_EQ(lines.measured, c.measured);
    }
    // The scale applies to the advances: at half the size twice as much fits.
    TextAdvances half = fixed_advances();
    half.scale = 0.5f;
    // At scale 0.5 each character advances 5, so ten of them make exactly 50 and fit on one line.
    EXPECT_EQ(break_note_lines("abcdefghij", 50, half).lines.size(), 1u);
}

TEST(NoteLines, TheNoteHeightHoldsItsMeasuredLines) {
    // One line of size 18 takes 23.4 (1.3 × 18) rather than 18, and two lines take 36, each plus
    // 24 of padding. The wrap width is the note width less 24, and never below 1, even for NaN.
    EXPECT_FLOAT_EQ(note_height_of_lines(1, 18.0f), 23.4f + 24.0f);
    EXPECT_FLOAT_EQ(note_height_of_lines(2, 18.0f), 36.0f + 24.0f);
    EXPECT_FLOAT_EQ(note_wrap_width(260.0f), 236.0f);
    EXPECT_FLOAT_EQ(note_wrap_width(10.0f), 1.0f);
    EXPECT_FLOAT_EQ(note_wrap_width(NAN), 1.0f);
}

class NoteWrapping : public FontTest {
protected:
    // A default-constructed measure shared by the note tests; it is passed to both note_line_texts
    // and draw_note_item.
    NoteTextMeasure measure_;
};

// The export draws the canvas's lines, tabs as four spaces.
TEST_F(NoteWrapping, TheExportDrawsTheCanvassLines) {
    using Lines = std::vector<std::string>;
    // A CR LF pair makes a single break, and the tab becomes four spaces before measuring.
    EXPECT_EQ(note_line_texts("one\ttwo\r\nthree", 1000.0f, measure_), (Lines{"one    two", "three"}));
    const std::string sentence = "Warm rim light from the left, cool fill from the sky, keep the shadows soft";
    // The sentence is measured with the fixture's font at a wrap width of 260, which gives three
    // lines.
    const Lines lines = note_line_texts(sentence, 260.0f, measure_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "shadows soft");
}

TEST_F(NoteWrapping, LinesThatDoNotFitAreLeftOut) {
    // At scale 1 (text 18, inset 12, step 18) the third line's top is 48 and it needs
    // 48 + 18 <= h - 6: a note of 72 shows it, one of 71 does not.
    const ExportSizes sizes = export_sizes(1.0f);
    const kind::Note note{"one\ntwo\nthree", 2};
    Item item;
    item.size = {200, 80};
    const Rgb body = note_colors[2].body;
    for (const std::uint32_t h : {71u, 72u}) {
        RgbaImage canvas = make_export_canvas(220, 100);
        // The item stays 200 × 80 while the pixel rect's height changes, so the rect's height is
        // what leaves out the third line.
        draw_note_item(canvas, font(), measure_, item, note, {0, 0, 200, h}, sizes);
        EXPECT_GT(count_other_than(canvas, body, 0, 12, 200, 30), 0);  // first line
        EXPECT_GT(count_other_than(canvas, body, 0, 30, 200, 48), 0);  // second line
        const int third = count_other_than(canvas, body, 0, 48, 200, h);
        if (h == 71) {
            EXPECT_EQ(third, 0);
        } else {
            EXPECT_GT(third, 0);
        }
        // The 12-pixel insets at scale 1 must stay body-coloured above the first line and left of
        // every line.
        EXPECT_EQ(count_other_than(canvas, body, 0, 0, 200, 12), 0);   // top inset
        EXPECT_EQ(count_other_than(canvas, body, 0, 0, 12, h), 0);     // left inset
    }
}

TEST_F(NoteWrapping, ColourIndexIsTakenModuloFive) {
    RgbaImage canvas = make_export_canvas(60, 60);
    Item item;
    item.size = {40, 40};
    // Colour 7 picks note_colors[7 % 5], which is entry 2.
    draw_note_item(canvas, font(), measure_, item, kind::Note{"", 7}, {5, 5, 40, 40}, export_sizes(1.0f));
    EXPECT_EQ(pixel_rgb(canvas, 5, 5), note_colors[2].body);
    // The rect covers x and y from 5 to 44, so pixel 45 is already background.
    EXPECT_EQ(pixel_rgb(canvas, 44, 44), note_colors[2].body);
    EXPECT_EQ(pixel_rgb(canvas, 45, 45), kExportBackground);
    EXPECT_EQ(canvas.at(20, 20)[3], 255);
}

class FrameDrawing : public FontTest {};

TEST_F(FrameDrawing, LightenedBodyTitleBarAndBorder) {
    RgbaImage canvas = make_export_canvas(200, 200);
    draw_frame_item(canvas, font(), kind::Frame{""}, {10, 10, 150, 100}, export_sizes(1.0f));
    // Lightening mixes a channel toward 255 by a/255. The body is round(30 × 245/255 + 10) = 39,
    // and the bar lightens that again to round(39 × 233/255 + 22) = 58.
    const auto lighten = [](int c, float a) { return std::uint8_t(std::round(c * (1 - a) + 255 * a)); };
    const std::uint8_t body = lighten(30, 10 / 255.0f);
    const std::uint8_t bar = lighten(body, 22 / 255.0f);
    EXPECT_EQ(pixel_rgb(canvas, 80, 80).r, body);
    // The frame's top is at 10, so the 34-pixel bar covers y 10 to 43.
    EXPECT_EQ(pixel_rgb(canvas, 80, 30).r, bar);             // inside the 34-pixel bar
    EXPECT_EQ(pixel_rgb(canvas, 80, 44).r, body);            // just below it
    EXPECT_EQ(pixel_rgb(canvas, 10, 50), (Rgb{95, 95, 95})); // left border, 2 pixels (round 1.5)
    EXPECT_EQ(pixel_rgb(canvas, 11, 50), (Rgb{95, 95, 95}));
    EXPECT_EQ(pixel_rgb(canvas, 12, 50).r, body);
    EXPECT_EQ(pixel_rgb(canvas, 159, 50), (Rgb{95, 95, 95})); // right
    EXPECT_EQ(pixel_rgb(canvas, 80, 109), (Rgb{95, 95, 95})); // bottom
    EXPECT_EQ(pixel_rgb(canvas, 160, 50), kExportBackground);
    EXPECT_EQ(canvas.at(80, 80)[3], 255);

    // A frame lower than the bar gets a bar as high as itself.
    RgbaImage low = make_export_canvas(100, 40);
    // This frame is only 20 high, so the bar fills all of it.
    draw_frame_item(low, font(), kind::Frame{""}, {0, 0, 100, 20}, export_sizes(1.0f));
    EXPECT_EQ(pixel_rgb(low, 50, 10).r, bar);
}

TEST_F(FrameDrawing, TitleIsCentredInTheBarAndNotCut) {
    RgbaImage canvas = make_export_canvas(300, 100);
    // The title is far wider than the 60-pixel frame. It must spill past the right edge, within
    // the bar's 34 rows, rather than be cut.
    draw_frame_item(canvas, font(), kind::Frame{"A very long frame title"}, {0, 0, 60, 80},
                    export_sizes(1.0f));
    EXPECT_GT(count_other_than(canvas, kExportBackground, 60, 0, 300, 34), 0);  // past the frame
    EXPECT_EQ(count_other_than(canvas, kExportBackground, 60, 34, 300, 100), 0);
}

TEST(Watermark, PlacementsForEveryPosition) {
    // Canvas 200 x 100, size 14 (margin 11.2), text 50 x 14.
    using P = std::vector<TextPlacement>;
    struct Case { WatermarkPosition position; P expected; };
    const Case cases[] = {
        {WatermarkPosition::TopLeft, {{11.2f, 11.2f}}},
        {WatermarkPosition::TopRight, {{138.8f, 11.2f}}},
        {WatermarkPosition::BottomLeft, {{11.2f, 74.8f}}},
        {WatermarkPosition::BottomRight, {{138.8f, 74.8f}}},
        {WatermarkPosition::Center, {{75.0f, 43.0f}}},
        // Steps 92 across and 42 down; even rows start half a step to the left.
        {WatermarkPosition::Tiled, {{-46, -14}, {46, -14}, {138, -14}, {0, 28}, {92, 28}, {184, 28},
                                    {-46, 70}, {46, 70}, {138, 70}}},
    };
    for (const Case& c : cases) {
        // The arguments are the canvas width and height, the text size, then the text's width and
        // height. For TopRight, x = 200 - 11.2 - 50 = 138.8; for Center, x = (200 - 50) / 2 = 75.
        const P got = watermark_placements(c.position, 200, 100, 14, 50, 14);
        ASSERT_EQ(got.size(), c.expected.size()) << int(c.position);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-3) << int(c.position) << " #" << i;
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-3) << int(c.position) << " #" << i;
        }
    }
}

TEST(Watermark, SizeAndOpacityLimits) {
    // A large canvas gets 19.53, and 0.8 of that is the margin, just as 11.2 is 0.8 of 14. The
    // small 164 × 114 canvas gets 14. Opacity is held between 0.1 and 1, and NaN or negative input
    // gives 0.1.
    EXPECT_FLOAT_EQ(watermark_text_size(8192, 434), 19.53f);
    EXPECT_FLOAT_EQ(0.8f * watermark_text_size(8192, 434), 15.624f);
    EXPECT_EQ(watermark_text_size(164, 114), 14.0f);
    struct Case { float in, out; };
    for (const Case c : {Case{0.05f, 0.1f}, Case{0.6f, 0.6f}, Case{3.0f, 1.0f}, Case{-1.0f, 0.1f},
                         Case{NAN, 0.1f}}) {
        EXPECT_FLOAT_EQ(watermark_opacity(c.in), c.out) << c.in;
    }
}

class WatermarkDrawing : public FontTest {
protected:
    // Each call draws on a fresh 300 × 120 canvas, so two stamps can be compared whole.
    RgbaImage stamped(std::string text, float opacity, WatermarkPosition position) {
        RgbaImage canvas = make_export_canvas(300, 120);
        draw_watermark(canvas, font(), Watermark{std::move(text), position, opacity});
        return canvas;
    }
};

TEST_F(WatermarkDrawing, BlankTextDrawsNothing) {
    // Text made only of blanks draws nothing, leaving a canvas equal to a fresh one.
    EXPECT_EQ(stamped(" \t\n ", 1.0f, WatermarkPosition::Center), make_export_canvas(300, 120));
}

TEST_F(WatermarkDrawing, OpacityIsHeldBetweenATenthAndOne) {
    const auto pos = WatermarkPosition::Tiled;
    // Opacities below 0.1 give the same image as 0.1, and values above 1 the same as 1; between
    // the two the image changes.
    EXPECT_EQ(stamped("mark", 0.05f, pos), stamped("mark", 0.1f, pos));
    EXPECT_NE(stamped("mark", 0.1f, pos), stamped("mark", 0.2f, pos));
    EXPECT_EQ(stamped("mark", 7.0f, pos), stamped("mark", 1.0f, pos));
    EXPECT_EQ(stamped("  mark ", 0.5f, pos), stamped("mark", 0.5f, pos));  // trimmed
}

TEST_F(WatermarkDrawing, BottomRightStaysInItsCorner) {
    const RgbaImage canvas = stamped("plume", 1.0f, WatermarkPosition::BottomRight);
    // The mark must show inside the bottom-right 100 × 40 corner, and nothing may be drawn above y
    // 80 or left of x 200.
    EXPECT_GT(count_other_than(canvas, kExportBackground, 200, 80, 300, 120), 0);
    EXPECT_EQ(count_other_than(canvas, kExportBackground, 0, 0, 300, 80), 0);
    EXPECT_EQ(count_other_than(canvas, kExportBackground, 0, 0, 200, 120), 0);
    // Every fourth byte is alpha in the RGBA pixels, and stamping must leave every pixel fully
    // opaque.
    for (std::size_t i = 3; i < canvas.pixels.size(); i += 4) ASSERT_EQ(canvas.pixels[i], 255);
}

}  // namespace
}  // namespace plume
