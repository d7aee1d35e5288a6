// Characters the export font lacks: laid out and drawn from the first face that has them
// (DejaVu Sans, Symbola, then the system's fonts), while text the export font maps whole
// comes out exactly as without any fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "export/export_job.h"
#include "export/fallback_faces.h"
#include "export/pixel_canvas.h"
#include "base/text.h"
#include "export_fixture.h"
#include "image/codec.h"
#include "support/ink_mask.h"

namespace plume {
namespace {

using export_test::make_item;
using export_test::note_item;
using testing::crop_to_ink;
using testing::glyph_pattern_in;
using testing::InkMask;

const char* const kMixed = "\xE5\x85\x89\xE5\xBD\xB1 \xCE\xA7\xCF\x81\xCF\x8E\xCE\xBC\xCE\xB1 \xF0\x9F\x8E\xA8";  // 光影 Χρώμα 🎨
const char* const kUnmapped = "\xF4\x8F\xBF\xBD";  // U+10FFFD: no installed font has it
const char* const kLatin = "Caf\xC3\xA9 na\xC3\xAFve AVATAR Wag! 0123 fi \xE2\x80\x94 \xE2\x80\x9Cquoted\xE2\x80\x9D";

enum class Source { ExportFont, DejaVuSans, Symbola, SystemFont, Missing };

Source source_of(const GlyphRecord& record) {
    if (record.face == 0) return record.glyph == 0 ? Source::Missing : Source::ExportFont;
    if (record.face == 1) return Source::DejaVuSans;
    if (record.face == 2) return Source::Symbola;
    return Source::SystemFont;
}

class ExportFallback : public export_test::FontTest {
protected:
    Font& plain() {
        if (!plain_) {
            auto parsed = parse_export_font(TextFallback::None);
            EXPECT_TRUE(parsed) << parsed.error();
            plain_.emplace(std::move(parsed).value());
        }
        return *plain_;
    }

private:
    std::optional<Font> plain_;
};

TEST_F(ExportFallback, EachCharacterComesFromTheFirstFaceThatMapsIt) {
    struct Case {
        const char* text;
        Source source;
    };
    const Case cases[] = {
        {"\xCE\xA7", Source::ExportFont},                // Greek Χ
        {"\xE2\x80\x94", Source::ExportFont},            // em dash
        {"\xD7\x90", Source::DejaVuSans},                // Hebrew alef
        {"\xE2\x98\x85", Source::DejaVuSans},            // ★: DejaVu Sans comes before Symbola
        {"\xF0\x9F\x8E\xA8", Source::Symbola},           // 🎨, drawn from Symbola's outlines
        {"\xE5\x85\x89", Source::SystemFont},            // 光 (Noto CJK)
        {"\xED\x95\x9C", Source::SystemFont},            // 한
        {kUnmapped, Source::Missing},
        {"\x01", Source::Missing},                       // controls are never taken from elsewhere
    };
    for (const Case& c : cases) {
        const LaidOutLine line = layout_text_line(font(), c.text, 18.0f);
        ASSERT_EQ(line.glyphs.size(), 1u) << c.text;
        EXPECT_EQ(source_of(line.glyphs[0]), c.source) << c.text;
        EXPECT_NE(line.glyphs[0].glyph == 0, c.source != Source::Missing) << c.text;
        // A fallback glyph draws ink and advances the pen.
        if (c.source == Source::Missing || c.source == Source::ExportFont) continue;
        RgbaImage canvas(40, 40);
        draw_glyph_run(line.glyphs, font(), canvas, 4, 4, {255, 255, 255}, 1.0f);
        int ink = 0;
        for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) ink += canvas.pixels[i] > 128;
        EXPECT_GT(ink, 10) << c.text;
        EXPECT_GT(line.width, 5.0f) << c.text;
        EXPECT_EQ(line.height, 18.0f) << c.text;
    }
}

TEST_F(ExportFallback, AFallbackGlyphsEmIsTheExportFontsEm) {
    // Noto CJK and Symbola have other line heights for their ems than DejaVu; drawn at
    // the size a record carries, one em spans as many pixels as the export font's em.
    const float px = 30.0f;
    const float export_em = px / float(font().ascender() - font().descender()) * float(font().units_per_em());
    for (const char* text : {"\xE5\x85\x89", "\xF0\x9F\x8E\xA8", "\xD7\x90"}) {
        const LaidOutLine line = layout_text_line(font(), text, px);
        ASSERT_EQ(line.glyphs.size(), 1u);
        const GlyphRecord& record = line.glyphs[0];
        ASSERT_NE(record.face, 0) << text;
        Font& face = font().fallbacks()->face(record.face);
        const float units = float(face.ascender() - face.descender());
        EXPECT_NEAR(record.scale_x / units * float(face.units_per_em()), export_em, 0.01f) << text;
        EXPECT_EQ(record.scale_x, record.scale_y);
        // The pen moves by that face's advance at that size; the baseline is the line's.
        EXPECT_NEAR(line.width, record.scale_x / units * float(face.advance(record.glyph)), 1e-3f) << text;
        EXPECT_EQ(record.y, layout_text_line(font(), "A", px).glyphs[0].y);
    }
}

TEST_F(ExportFallback, GlyphsOfDifferentFacesAreNotKerned) {
    // Glyph ids of two faces mean nothing to each other: a pair of a letter and a
    // DejaVu Sans glyph whose id the export font's `kern` table happens to hold must
    // not be moved by it. Such a pair is found among Hebrew and Arabic letters.
    const float px = 30.0f;
    const float k = px / float(font().ascender() - font().descender());
    int checked = 0;
    for (char32_t letter = U'A'; letter <= U'z'; ++letter) {
        const std::uint16_t left = font().glyph_id(letter);
        for (char32_t c = 0x05D0; c < 0x06FF; ++c) {
            const auto found = font().fallbacks()->find(c);
            if (!found || found->face != 1 || font().glyph_id(c) != 0) continue;
            if (font().kerning(left, found->glyph) == 0 && font().kerning(found->glyph, left) == 0) continue;
            std::string text;
            append_utf8(text, letter);
            append_utf8(text, c);
            append_utf8(text, letter);
            const LaidOutLine line = layout_text_line(font(), text, px);
            ASSERT_EQ(line.glyphs.size(), 3u);
            Font& sans = font().fallbacks()->face(1);
            const float kf = line.glyphs[1].scale_x / float(sans.ascender() - sans.descender());
            EXPECT_FLOAT_EQ(line.glyphs[1].x, k * float(font().advance(left))) << text;
            EXPECT_FLOAT_EQ(line.glyphs[2].x, line.glyphs[1].x + kf * float(sans.advance(found->glyph))) << text;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0) << "no pair to show the fault with";
}

TEST_F(ExportFallback, TextTheExportFontMapsIsLaidOutAsWithoutFallbacks) {
    for (const char* text : {kLatin, "AV", "a\nb", "\xCE\xA7\xCF\x81\xCF\x8E\xCE\xBC\xCE\xB1", ""}) {
        for (const float px : {9.0f, 18.0f, 19.53f}) {
            const LaidOutLine with = layout_text_line(font(), text, px);
            const LaidOutLine without = layout_text_line(plain(), text, px);
            ASSERT_EQ(with.glyphs.size(), without.glyphs.size()) << text;
            for (std::size_t i = 0; i < with.glyphs.size(); ++i) {
                EXPECT_EQ(with.glyphs[i].glyph, without.glyphs[i].glyph) << text << " " << i;
                EXPECT_EQ(with.glyphs[i].face, 0) << text << " " << i;
                EXPECT_EQ(with.glyphs[i].x, without.glyphs[i].x) << text << " " << i;
                EXPECT_EQ(with.glyphs[i].scale_x, without.glyphs[i].scale_x) << text << " " << i;
            }
            EXPECT_EQ(with.width, without.width) << text;
        }
    }
}

// A board with a frame title, a note and a watermark holding one text, and where each
// text lies in the exported picture.
struct TextBoard {
    struct Region {
        const char* name;
        int x, y, width, height;
    };
    // The frame's title bar, the note's first line and the watermark in the top right
    // corner of the 664 x 264 picture.
    static constexpr Region kRegions[] = {
        {"frame title", 34, 34, 596, 32},
        {"note", 36, 178, 592, 32},
        {"watermark", 300, 4, 360, 28},
    };

    static RgbaImage render(const std::string& text, TextFallback fallback) {
        std::vector<Item> items;
        items.push_back(make_item(kind::Frame{text}, 0, 0, 600, 100));
        items.push_back(note_item(text, 0, 0, 140, 600, 60));
        const Watermark watermark{text, WatermarkPosition::TopRight, 1.0f};
        auto canvas = render_export(items, "/nonexistent/images", watermark, fallback);
        EXPECT_TRUE(canvas) << (canvas ? "" : canvas.error());
        if (!canvas) return {};
        EXPECT_EQ(canvas->width, 664u);
        EXPECT_EQ(canvas->height, 264u);
        if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
            const std::string name = fallback == TextFallback::None ? "without" : "with";
            (void)write_png(std::filesystem::path(dir) / ("export-text-" + name + ".png"), *canvas);
        }
        return std::move(*canvas);
    }

    // The region's text ink: the pixels that differ from the same board without text.
    static InkMask ink(const RgbaImage& picture, const RgbaImage& blank, const Region& r) {
        InkMask mask = testing::ink_mask(picture, r.x, r.y, r.width, r.height, [](const std::uint8_t*) { return false; });
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                const std::uint8_t* p = picture.at(std::uint32_t(r.x + x), std::uint32_t(r.y + y));
                const std::uint8_t* q = blank.at(std::uint32_t(r.x + x), std::uint32_t(r.y + y));
                int most = 0;
                for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(p[c]) - int(q[c])));
                mask.ink[std::size_t(y) * std::size_t(r.width) + std::size_t(x)] = most > 40;
            }
        }
        return mask;
    }
};

TEST(ExportPicture, EveryScriptIsDrawnWithoutMissingGlyphBoxes) {
    // Without text the board shows no title, line or watermark; the missing-glyph box is
    // what a character no installed font has looks like, in each place text goes.
    const RgbaImage blank = TextBoard::render(" ", TextFallback::SystemFonts);
    const RgbaImage boxes = TextBoard::render(kUnmapped, TextFallback::SystemFonts);
    const RgbaImage without = TextBoard::render(kMixed, TextFallback::None);
    const RgbaImage with = TextBoard::render(kMixed, TextFallback::SystemFonts);
    ASSERT_FALSE(blank.pixels.empty());
    ASSERT_EQ(with.pixels.size(), without.pixels.size());
    EXPECT_NE(with.pixels, without.pixels);

    for (const TextBoard::Region& region : TextBoard::kRegions) {
        const InkMask box = crop_to_ink(TextBoard::ink(boxes, blank, region));
        ASSERT_GT(box.count(), 20) << region.name << ": the missing glyph draws nothing";
        ASSERT_GT(box.width, 4) << region.name;
        // The detector sees the box where the export font has to draw one: 光, 影 and 🎨.
        EXPECT_EQ(glyph_pattern_in(TextBoard::ink(without, blank, region), box).size(), 3u) << region.name;

        const InkMask drawn = TextBoard::ink(with, blank, region);
        EXPECT_EQ(glyph_pattern_in(drawn, box), std::vector<int>{}) << region.name;
        // The whole text is drawn, on one line, and not as it is without fallbacks.
        const InkMask text = crop_to_ink(drawn);
        EXPECT_GT(text.width, 70) << region.name;
        EXPECT_LT(text.height, 30) << region.name;
        EXPECT_NE(drawn.ink, TextBoard::ink(without, blank, region).ink) << region.name;
    }
}

TEST(ExportPicture, ExportsOnTwoThreadsAtOnceDrawTheSame) {
    // An export job runs beside the screen's own font lookups and possibly another job;
    // each job's faces are its own.
    const RgbaImage alone = TextBoard::render(kMixed, TextFallback::SystemFonts);
    RgbaImage first, second;
    std::thread other([&] { first = TextBoard::render(kMixed, TextFallback::SystemFonts); });
    second = TextBoard::render(kMixed, TextFallback::SystemFonts);
    other.join();
    EXPECT_TRUE(first.pixels == alone.pixels);
    EXPECT_TRUE(second.pixels == alone.pixels);
}

TEST(ExportPicture, LatinTextComesOutByteForByteAsWithoutFallbacks) {
    // Every text the export draws: palette labels, a note, a frame title and a tiled
    // watermark, at a scale below one.
    std::vector<Item> items;
    items.push_back(make_item(kind::Frame{kLatin}, -4000, -300, 9000, 900));
    items.push_back(note_item(std::string(kLatin) + "\n" + kLatin + " " + kLatin, 2, 100, 100, 1400, 500));
    items.push_back(make_item(kind::Palette{{{247, 226, 124}, {20, 40, 60}}}, 2000, 0, 1200, 600));
    const Watermark watermark{kLatin, WatermarkPosition::Tiled, 0.7f};
    auto with = render_export(items, "/nonexistent/images", watermark, TextFallback::SystemFonts);
    auto without = render_export(items, "/nonexistent/images", watermark, TextFallback::None);
    auto textless = render_export(items, "/nonexistent/images", Watermark{}, TextFallback::None);
    ASSERT_TRUE(with) << with.error();
    ASSERT_TRUE(without) << without.error();
    ASSERT_TRUE(textless) << textless.error();
    EXPECT_NE(without->pixels, textless->pixels) << "no text was drawn";
    EXPECT_EQ(with->width, without->width);
    EXPECT_EQ(with->height, without->height);
    EXPECT_TRUE(with->pixels == without->pixels);
}

}  // namespace
}  // namespace plume
