// The UI font atlas: size steps, the character ledger and its private codes, the atlas
// growing with the text and dropping unused large sizes, badges and premultiplied texels.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "platform/font_atlas.h"
#include "platform/fonts.h"
#include "platform/imgui_setup.h"

namespace plume {
namespace {

std::string utf8_of(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

const char* const kSixScripts =
    "Caf\xC3\xA9 \xE2\x80\x94 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xE2\x80\x94 "
    "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
    "\xE2\x80\x94 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE2\x80\x94 \xF0\x9F\x8E\xA8";

TEST(FontSizeSteps, TheLadderGrowsByAboutAQuarterFromFourToTheLargest) {
    const float expected[kSizeStepCount] = {4, 5, 6, 8, 10, 12, 15, 19, 24, 30, 37, 47, 58, 73, 91, 114, 142, 178};
    for (int i = 0; i < kSizeStepCount; ++i) EXPECT_EQ(size_step(i), expected[i]) << i;
    EXPECT_EQ(size_step(-3), 4.0f);
    EXPECT_EQ(size_step(kSizeStepCount + 5), 178.0f);
}

TEST(FontSizeSteps, TheNearestStepInProportionIsChosen) {
    struct Case {
        float size;
        float step;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {4.0f, 4}, {4.4f, 4}, {4.6f, 5}, {18.0f, 19}, {16.8f, 15}, {17.0f, 19},
        {144.0f, 142}, {158.0f, 142}, {162.0f, 178}, {178.0f, 178},
        // Beyond the ladder the ends are used (the largest is enlarged).
        {1.0f, 4}, {1000.0f, 178}, {inf, 178},
        // Sizes that are no sizes fall to the smallest step.
        {0.0f, 4}, {-5.0f, 4}, {std::nanf(""), 4}, {-inf, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(size_step(size_step_index(c.size)), c.step) << c.size;
}

TEST(CharacterLedger, CharactersBeyondSixteenBitsGetStablePrivateCodes) {
    CharacterLedger ledger;
    const std::string palette = utf8_of(U'\U0001F3A8');
    const std::string han_b = utf8_of(U'\U00020000');
    const std::string own_private = utf8_of(U'\uE000');  // the text's own private-use character
    const std::string mapped = ledger.atlas_text(palette + "x" + han_b + own_private + palette);
    const std::u32string codes = decode_utf8(mapped);
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_EQ(codes[1], U'x');
    for (char32_t code : {codes[0], codes[2], codes[3]}) {
        EXPECT_GE(code, kFirstPrivateCode);
        EXPECT_LE(code, kLastPrivateCode);
    }
    EXPECT_EQ(codes[0], codes[4]);  // the same character, the same code
    EXPECT_NE(codes[0], codes[2]);
    EXPECT_NE(codes[2], codes[3]);
    EXPECT_EQ(ledger.character_of(codes[0]), U'\U0001F3A8');
    EXPECT_EQ(ledger.character_of(codes[3]), U'\uE000');
    // Mapped again later, the text is mapped the same.
    EXPECT_EQ(ledger.atlas_text(palette + "x" + han_b + own_private + palette), mapped);
    EXPECT_TRUE(ledger.in_use(U'\U0001F3A8'));
    EXPECT_TRUE(ledger.in_use(U'\U00020000'));
}

TEST(CharacterLedger, RecordsNewCharactersAndLeavesPlainTextAlone) {
    CharacterLedger ledger;
    EXPECT_FALSE(ledger.has_news());
    EXPECT_EQ(ledger.atlas_text("plain ASCII"), "plain ASCII");
    EXPECT_FALSE(ledger.has_news());  // ASCII is always in use
    EXPECT_EQ(ledger.atlas_text("Caf\xC3\xA9 \xE6\x97\xA5"), "Caf\xC3\xA9 \xE6\x97\xA5");
    EXPECT_TRUE(ledger.has_news());
    EXPECT_TRUE(ledger.in_use(U'\u00E9'));
    EXPECT_TRUE(ledger.in_use(U'\u65E5'));
    ledger.take_news();
    (void)ledger.atlas_text("\xE6\x97\xA5");
    EXPECT_FALSE(ledger.has_news());  // already known
    ledger.note_text("\xD0\x96");  // typed input: recorded, not mapped
    EXPECT_TRUE(ledger.has_news());
    EXPECT_TRUE(ledger.in_use(U'\u0416'));
    // Bytes that are not UTF-8 show as the replacement character; control characters
    // are not glyphs.
    EXPECT_EQ(ledger.atlas_text("a\xFF" "b\xE6\x97"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ledger.atlas_text("\xC3\xA9\n\t"), "\xC3\xA9\n\t");
    EXPECT_FALSE(ledger.in_use(U'\n'));
}

TEST(CharacterLedger, WhenThePrivateCodesRunOutTheReplacementCharacterIsShown) {
    CharacterLedger ledger;
    const char32_t count = kLastPrivateCode - kFirstPrivateCode + 1;
    for (char32_t i = 0; i < count; ++i) {
        EXPECT_EQ(ledger.atlas_code(0x20000 + i), kFirstPrivateCode + i);
    }
    EXPECT_EQ(ledger.atlas_code(0x30000), kReplacementCharacter);
    EXPECT_EQ(ledger.atlas_code(0x20005), kFirstPrivateCode + 5);  // earlier codes stay
}

class Fonts : public ::testing::Test {
protected:
    void SetUp() override {
        Result<UiFonts> built = build_ui_fonts(atlas_);
        ASSERT_TRUE(built) << built.error();
        fonts_ = std::move(*built);
    }
    bool refresh() {
        const Result<bool> rebuilt = fonts_.refresh(atlas_);
        EXPECT_TRUE(rebuilt) << rebuilt.error();
        return rebuilt && *rebuilt;
    }
    // Every font of the atlas (the default, all steps of both families).
    std::vector<ImFont*> all_fonts() const {
        std::vector<ImFont*> out;
        for (ImFont* font : atlas_.Fonts) out.push_back(font);
        return out;
    }
    ImFontAtlas atlas_;
    UiFonts fonts_;
};

TEST_F(Fonts, TheDefaultFontComesFirstAndTheStartStepsAreBaked) {
    ASSERT_GT(atlas_.Fonts.Size, 0);
    EXPECT_EQ(atlas_.Fonts[0], fonts_.default_font());
    EXPECT_EQ(atlas_.Fonts[0]->FontSize, kDefaultFontSize);
    EXPECT_EQ(fonts_.pick(FontFamily::Proportional, kDefaultFontSize), fonts_.default_font());
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
        for (int i = 0; i < kSizeStepCount; ++i) {
            const ImFont* font = fonts_.baked(family, i);
            EXPECT_EQ(font != nullptr, is_start_step(family, i)) << i;
            if (font) {
                EXPECT_EQ(font->FontSize, size_step(i));
            }
        }
    }
    EXPECT_NE(fonts_.pick(FontFamily::Proportional, 12), fonts_.pick(FontFamily::Monospace, 12));
    EXPECT_FALSE(fonts_.needs_rebuild());  // a Latin start rebuilds nothing
    EXPECT_FALSE(refresh());
}

TEST_F(Fonts, ALargeSizeIsBakedBetweenFramesAndDroppedWhenUnused) {
    // At zoom 8 a note's text is 144 points: step 142 is asked for, and until it is
    // baked the largest baked step stands in.
    const ImFont* stand_in = fonts_.pick(FontFamily::Proportional, 144.0f);
    ASSERT_NE(stand_in, nullptr);
    EXPECT_EQ(stand_in->FontSize, size_step(kStartSizeSteps - 1));
    EXPECT_TRUE(fonts_.needs_rebuild());
    const std::uint64_t generation = fonts_.generation();
    EXPECT_TRUE(refresh());
    EXPECT_GT(fonts_.generation(), generation);
    const ImFont* sharp = fonts_.pick(FontFamily::Proportional, 144.0f);
    ASSERT_NE(sharp, nullptr);
    EXPECT_EQ(sharp->FontSize, 142.0f);
    // Beyond the ladder the largest step is enlarged.
    EXPECT_EQ(fonts_.pick(FontFamily::Proportional, 600.0f)->FontSize, 142.0f);  // until 178 is baked
    EXPECT_TRUE(refresh());
    EXPECT_EQ(fonts_.pick(FontFamily::Proportional, 600.0f)->FontSize, 178.0f);

    // Kept while in use; dropped once unused for a while. The start steps stay.
    int rebuilds = 0;
    for (std::uint64_t frame = 0; frame < 2 * kUnusedStepFrames; ++frame) {
        (void)fonts_.pick(FontFamily::Proportional, 144.0f);
        rebuilds += refresh();
    }
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(fonts_.baked(FontFamily::Proportional, size_step_index(178.0f)), nullptr);
    ASSERT_NE(fonts_.baked(FontFamily::Proportional, size_step_index(142.0f)), nullptr);
    for (std::uint64_t frame = 0; frame <= kUnusedStepFrames && fonts_.baked(FontFamily::Proportional, 16); ++frame) {
        (void)refresh();
    }
    EXPECT_EQ(fonts_.baked(FontFamily::Proportional, 16), nullptr);
    for (int i = 0; i < kStartSizeSteps; ++i) EXPECT_NE(fonts_.baked(FontFamily::Proportional, i), nullptr) << i;
}

TEST_F(Fonts, TextInEveryScriptGetsItsGlyphsOnceShown) {
    const char32_t wanted[] = {U'\u00E9', U'\u0395', U'\u03BB', U'\u0420', U'\u0439',
                               U'\u65E5', U'\u8A9E', U'\uD55C', U'\uC5B4'};
    for (char32_t c : wanted) {
        EXPECT_EQ(fonts_.default_font()->FindGlyphNoFallback(ImWchar(c)) != nullptr, c < 0x100) << std::hex << unsigned(c);
    }
    const std::string shown = fonts_.atlas_text(kSixScripts);
    EXPECT_TRUE(fonts_.needs_rebuild());
    EXPECT_TRUE(refresh());
    const std::u32string codes = decode_utf8(shown);
    const char32_t palette = codes.back();
    EXPECT_GE(palette, kFirstPrivateCode);
    for (const ImFont* font : all_fonts()) {
        for (char32_t c : wanted) {
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(ImWchar(c));
            ASSERT_NE(glyph, nullptr) << std::hex << unsigned(c) << " at " << font->FontSize;
            EXPECT_GT(glyph->X1 - glyph->X0, 0.0f);
        }
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(ImWchar(palette));
        ASSERT_NE(glyph, nullptr) << font->FontSize;
        EXPECT_GT(glyph->X1 - glyph->X0, 0.0f);
        EXPECT_GT(glyph->AdvanceX, 0.0f);
    }
    // The fallback face is scaled to DejaVu's em (fonts are sized by line height, and
    // Noto's line is taller for its em): ideographs are one em wide, not smaller.
    ImFont* font = fonts_.pick(FontFamily::Proportional, 19.0f);
    const float han = font->CalcTextSizeA(19.0f, FLT_MAX, 0.0f, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E").x;
    const float em = font->CalcTextSizeA(19.0f, FLT_MAX, 0.0f, "M").x / 0.863f;  // DejaVu's M is 0.863 em
    EXPECT_NEAR(han, 3 * em, 4.0f);
}

TEST_F(Fonts, FallbacksComeFromTheFoldersGiven) {
    // With only DejaVu to fall back on, the ideograph has no glyph but Cyrillic does.
    fonts_.use_fallback(FontFallback({"/usr/share/fonts/truetype/dejavu"}));
    (void)fonts_.atlas_text("\xE6\x97\xA5 \xD0\x96");
    EXPECT_TRUE(refresh());
    EXPECT_EQ(fonts_.default_font()->FindGlyphNoFallback(ImWchar(0x65E5)), nullptr);
    EXPECT_NE(fonts_.default_font()->FindGlyphNoFallback(ImWchar(0x0416)), nullptr);
}

TEST_F(Fonts, BadgesAreDrawableFromEveryProportionalSize) {
    const std::string text = fonts_.atlas_text("\xF0\x9F\x94\x92 \xF0\x9F\x93\x8C");  // lock, pin
    EXPECT_EQ(text, "\xEE\x80\x80 \xEE\x80\x81");                                  // U+E000, U+E001
    EXPECT_FALSE(fonts_.needs_rebuild());  // baked from the start
    std::vector<ImFont*> fonts = {fonts_.default_font()};
    for (int i = 0; i < kStartSizeSteps; ++i) fonts.push_back(fonts_.baked(FontFamily::Proportional, i));
    for (const ImFont* font : fonts) {
        for (ImWchar code : {ImWchar(0xE000), ImWchar(0xE001)}) {
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(code);
            ASSERT_NE(glyph, nullptr) << font->FontSize;
            EXPECT_GT(glyph->X1 - glyph->X0, 0.0f);
            EXPECT_GT(glyph->AdvanceX, 0.0f);
            // The symbol stands on the baseline, within the line.
            EXPECT_GE(glyph->Y1, font->Ascent * 0.7f);
            EXPECT_LE(glyph->Y0, font->Ascent);
        }
    }
}

TEST_F(Fonts, TheTextGlyphsThisProgramUsesAreInTheAtlas) {
    const ImFont* font = fonts_.pick(FontFamily::Proportional, 15);
    for (ImWchar c : {ImWchar('A'), ImWchar(0x00B7), ImWchar(0x00B0), ImWchar(0x2014), ImWchar(0x2026), ImWchar(0x00D7),
                      ImWchar(0x2212), ImWchar(0x2715), ImWchar(0xFFFD)}) {
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << c;
    }
}

TEST_F(Fonts, TheAtlasStaysBoundedWhenManyLargeSizesHoldManyCharacters) {
    std::string han;
    for (char32_t c = 0x4E00; c < 0x4E00 + 100; ++c) append_utf8(han, c);
    (void)fonts_.atlas_text(han);
    for (int i = kStartSizeSteps; i < kSizeStepCount; ++i) {
        (void)fonts_.pick(FontFamily::Proportional, size_step(i));
        (void)fonts_.pick(FontFamily::Monospace, size_step(i));
    }
    EXPECT_TRUE(refresh());
    EXPECT_LE(long(atlas_.TexWidth) * long(atlas_.TexHeight), 4096L * 4096L);
    EXPECT_EQ(fonts_.baked(FontFamily::Proportional, kSizeStepCount - 1), nullptr);  // given up
    EXPECT_NE(fonts_.baked(FontFamily::Proportional, 0), nullptr);
    // The largest size kept now stands in for larger ones, and is not asked for again.
    EXPECT_NE(fonts_.pick(FontFamily::Proportional, 500.0f), nullptr);
    EXPECT_FALSE(fonts_.needs_rebuild());
}

TEST_F(Fonts, AtlasTexelsArePremultiplied) {
    (void)fonts_.atlas_text(kSixScripts);
    EXPECT_TRUE(refresh());
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas_.GetTexDataAsRGBA32(&pixels, &width, &height);
    ASSERT_GT(width * height, 0);
    int partial = 0;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char* p = pixels + i * 4;
        ASSERT_EQ(p[0], p[3]);
        ASSERT_EQ(p[1], p[3]);
        ASSERT_EQ(p[2], p[3]);
        partial += p[3] > 0 && p[3] < 255;
    }
    EXPECT_GT(partial, 0);  // anti-aliased edges exist
}

TEST(ImGuiStyle, ColoursArePremultiplied) {
    ImGuiStyle style;
    use_premultiplied_dark_style(style);
    ImGuiStyle straight;
    ImGui::StyleColorsDark(&straight);
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        EXPECT_FLOAT_EQ(style.Colors[i].x, straight.Colors[i].x * straight.Colors[i].w);
        EXPECT_FLOAT_EQ(style.Colors[i].w, straight.Colors[i].w);
    }
}

}  // namespace
}  // namespace plume
