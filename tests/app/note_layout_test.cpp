// A note's lines on the canvas and in the exported picture: the canvas measures them
// as the toolkit always has (the heights stored in boards hold), and the export draws
// those same lines, each inside the note.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/canvas/painter_text.h"
#include "export/export_job.h"
#include "export/item_drawing.h"
#include "export/pixel_canvas.h"
#include "export/text.h"
#include "headless.h"

namespace plume {
namespace {

class NoteLayout : public ::testing::Test {
protected:
    void SetUp() override { testing::shared_atlas(&fonts_); }
    ImFont* note_font() { return fonts_->pick(FontFamily::Proportional, kNoteTextSize); }
    // The height the canvas gave a note before its lines were its own: the toolkit's
    // measure of the wrapped text.
    float toolkit_height(const std::string& text, float width) {
        const std::string shown = fonts_->atlas_text(text);
        const float y = note_font()->CalcTextSizeA(kNoteTextSize, FLT_MAX, note_wrap_width(width), shown.data(),
                                                   shown.data() + shown.size()).y;
        return std::max(y, kNoteMinTextHeight) + 2.0f * kNoteInset;
    }
    std::vector<std::string> canvas_lines(const std::string& text, float width) {
        const std::string shown = fonts_->atlas_text(text);
        std::vector<std::string> lines;
        for (const NoteLine& line : note_text_lines(*fonts_, shown, width).lines) {
            lines.push_back(shown.substr(line.begin, line.end - line.begin));
        }
        return lines;
    }
    testing::FakeClock clock_;
    testing::Headless headless_{clock_};  // a toolkit context for the measures
    UiFonts* fonts_ = nullptr;
    NoteTextMeasure measure_;
};

// The export finds, without a window, the advances the canvas measures note text with.
TEST_F(NoteLayout, TheExportMeasuresWithTheCanvassAdvances) {
    ImFont* font = note_font();
    ASSERT_EQ(font->FontSize, kNoteMeasurePixels);
    std::vector<char32_t> chars = {'\t', 0x2014, 0x201C, 0x201D, 0x2019, 0x20AC, 0x2026};
    for (char32_t c = 32; c < 127; ++c) chars.push_back(c);
    for (char32_t c = 0xA0; c <= 0x17F; ++c) chars.push_back(c);
    for (const char32_t c : chars) {
        EXPECT_EQ(measure_.advance(c), font->GetCharAdvance(ImWchar(c))) << "U+" << std::hex << std::uint32_t(c);
    }
}

// The canvas's lines are the toolkit's wrapping: every note keeps the height it had,
// over texts of every kind of word, blank, punctuation and line break.
TEST_F(NoteLayout, TheCanvasKeepsTheHeightsItGaveNotes) {
    const std::vector<std::string> pieces = {
        "a", "the", "light", "shadows,", "sky.", "soft!", "why?", "\"quoted\"", "rim-light", "x;y",
        "Pneumonoultramicroscopicsilicovolcanoconiosis", "caf\xC3\xA9", "\xE2\x80\x94", " ", "  ", "\t", "\n", "\n\n"};
    std::mt19937 random(36);
    TextHeightCache cache;
    int compared = 0;
    for (int n = 0; n < 400; ++n) {
        std::string text;
        const int count = int(random() % 24);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % pieces.size()];
            if (random() % 3 != 0) text += ' ';
        }
        for (const float width : {40.0f, 90.0f, 160.0f, 260.0f, 333.3f, 600.0f}) {
            SCOPED_TRACE(::testing::Message() << "\"" << text << "\" at " << width);
            EXPECT_FLOAT_EQ(note_height_for_text(cache, *fonts_, text, width), toolkit_height(text, width));
            ++compared;
        }
    }
    EXPECT_EQ(compared, 2400);
}

// The rows of ink in the note's rectangle, by the line slot they fall in: slot i holds
// the rows from the top inset plus i line heights to one line height further; rows
// above the first slot count as slot -1. For each slot, one past its rightmost ink.
std::map<int, int> ink_by_line(const RgbaImage& picture, const PixelRect& rect, Rgb body, float first_top,
                               float line_height) {
    std::map<int, int> right_of;
    for (std::int64_t y = rect.y; y < rect.y + std::int64_t(rect.height); ++y) {
        int right = -1;
        for (std::int64_t x = rect.x; x < rect.x + std::int64_t(rect.width); ++x) {
            const std::uint8_t* p = picture.at(std::uint32_t(x), std::uint32_t(y));
            if (!(Rgb{p[0], p[1], p[2]} == body)) right = int(x) + 1;
        }
        if (right < 0) continue;
        const float slot = std::floor((float(y) + 0.5f - first_top) / line_height);
        const int line = slot < 0.0f ? -1 : int(slot);
        right_of[line] = std::max(right_of[line], right);
    }
    return right_of;
}

// Ink outside `rect`: pixels that are not `outside`.
int ink_outside(const RgbaImage& picture, const PixelRect& rect, Rgb outside) {
    int n = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const bool inside = std::int64_t(x) >= rect.x && std::int64_t(x) < rect.x + std::int64_t(rect.width) &&
                                std::int64_t(y) >= rect.y && std::int64_t(y) < rect.y + std::int64_t(rect.height);
            const std::uint8_t* p = picture.at(x, y);
            if (!inside && !(Rgb{p[0], p[1], p[2]} == outside)) ++n;
        }
    }
    return n;
}

bool has_ink(const std::string& line) {
    return std::any_of(line.begin(), line.end(), [](char c) { return c != ' ' && c != '\t'; });
}

// Exported at scale 1 (the whole job) and 2, a note shows the lines the canvas lays
// out, broken at the same words, one line height apart, every one inside the note.
TEST_F(NoteLayout, AnExportedNoteShowsTheCanvassLines) {
    auto font = parse_export_font(TextFallback::None);
    ASSERT_TRUE(font) << font.error();
    struct Case {
        const char* name;
        std::string text;
        float width;
        std::size_t lines;  // the canvas's, as a check on the case itself
    };
    const Case cases[] = {
        {"one line", "Rim light", 260, 1},
        {"three hard lines", "abc\ndef\nghi", 260, 3},
        {"a sentence that wraps", "Warm rim light from the left, cool fill from the sky, keep the shadows soft", 260, 3},
        {"ten lines", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten", 200, 10},
        {"wraps and hard breaks",
         "Palette: ochre, umber and a cold grey.\n\nKeep the horizon low; the sky takes two thirds of the frame.", 180,
         0},
        {"a word wider than the note", "Pneumonoultramicroscopicsilicovolcanoconiosis", 150, 0},
        {"narrow", "keep the shadows soft and the edges lost", 90, 0},
        {"wide", "Warm rim light from the left, cool fill from the sky, keep the shadows soft. Squint to check.\n"
                 "Values first.", 520, 0},
        {"a final line feed", "first\n\nthird\n", 260, 4},
    };
    const Rgb body = note_colors_of(0).body;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextHeightCache cache;
        const float height = note_height_for_text(cache, *fonts_, c.text, c.width);
        const std::vector<std::string> canvas = canvas_lines(c.text, c.width);
        if (c.lines != 0) {
            ASSERT_EQ(canvas.size(), c.lines);
        } else {
            ASSERT_GT(canvas.size(), 2u);
        }
        // Broken at the same words: the export's line texts are the canvas's.
        EXPECT_EQ(note_line_texts(c.text, c.width, measure_), canvas);

        Item item = testing::image_item(1, "", {40, 70}, {c.width, height});
        item.kind = kind::Note{c.text, 0};
        for (const float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale);
            RgbaImage picture;
            PixelRect rect;
            Rgb outside;
            if (scale == 1.0f) {
                Result<RgbaImage> rendered = render_export(std::span<const Item>(&item, 1), "/nonexistent", Watermark{},
                                                           TextFallback::None);
                ASSERT_TRUE(rendered) << rendered.error();
                picture = std::move(*rendered);
                rect = {32, 32, std::uint32_t(std::lround(c.width)), std::uint32_t(std::lround(height))};
                outside = kExportBackground;
            } else {
                rect = {10, 10, std::uint32_t(std::lround(c.width * scale)), std::uint32_t(std::lround(height * scale))};
                picture = make_export_canvas(rect.width + 20, rect.height + 20);
                draw_note_item(picture, *font, measure_, item, std::get<kind::Note>(item.kind), rect,
                               export_sizes(scale));
                outside = kExportBackground;
            }
            EXPECT_EQ(ink_outside(picture, rect, outside), 0);
            const float size = kNoteTextSize * scale;
            const float left = float(rect.x) + kNoteInset * scale;
            const std::map<int, int> ink = ink_by_line(picture, rect, body, float(rect.y) + kNoteInset * scale, size);
            for (const auto& [line, right] : ink) {
                ASSERT_GE(line, 0) << "ink above the first line";
                ASSERT_LT(std::size_t(line), canvas.size()) << "ink below the canvas's last line";
                EXPECT_TRUE(has_ink(canvas[std::size_t(line)])) << "ink on the empty line " << line;
            }
            for (std::size_t i = 0; i < canvas.size(); ++i) {
                if (!has_ink(canvas[i])) continue;
                SCOPED_TRACE(::testing::Message() << "line " << i << ": \"" << canvas[i] << "\"");
                const auto found = ink.find(int(i));
                ASSERT_NE(found, ink.end()) << "the line is missing";
                // Its ink ends where the line's text ends.
                const float width = layout_text_line(*font, canvas[i], size).width;
                EXPECT_LE(found->second, int(std::ceil(left + width)) + 1);
                EXPECT_GE(found->second, int(left + width - size / 3.0f));
            }
        }
    }
}

}  // namespace
}  // namespace plume
