// The UI font atlas: baked sizes, the badge glyphs and premultiplied texels.
#include <gtest/gtest.h>

#include "platform/fonts.h"
#include "platform/imgui_setup.h"

namespace plume {
namespace {

class Fonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        atlas_ = new ImFontAtlas();
        Result<UiFonts> built = build_ui_fonts(*atlas_);
        ASSERT_TRUE(built) << built.error();
        fonts_ = new UiFonts(std::move(*built));
    }
    static void TearDownTestSuite() {
        delete fonts_;
        delete atlas_;
    }
    static ImFontAtlas* atlas_;
    static UiFonts* fonts_;
};
ImFontAtlas* Fonts::atlas_ = nullptr;
UiFonts* Fonts::fonts_ = nullptr;

TEST_F(Fonts, PickTheSmallestBakedSizeAtOrAboveTheWantedOne) {
    struct Case {
        FontFamily family;
        float wanted;
        float baked;
    };
    const Case cases[] = {
        {FontFamily::Proportional, 4.0f, 6.0f},    {FontFamily::Proportional, 11.0f, 12.0f},
        {FontFamily::Proportional, 12.5f, 14.0f},  {FontFamily::Proportional, 14.0f, 14.0f},
        {FontFamily::Proportional, 40.0f, 42.0f},  {FontFamily::Proportional, 90.0f, 42.0f},
        {FontFamily::Monospace, 12.0f, 12.0f},     {FontFamily::Monospace, 13.0f, 14.0f},
    };
    for (const Case& c : cases) {
        const ImFont* font = fonts_->pick(c.family, c.wanted);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->FontSize, c.baked) << c.wanted;
    }
    EXPECT_NE(fonts_->pick(FontFamily::Proportional, 12), fonts_->pick(FontFamily::Monospace, 12));
}

TEST_F(Fonts, TheDefaultFontComesFirstInTheAtlas) {
    EXPECT_EQ(atlas_->Fonts[0], fonts_->pick(FontFamily::Proportional, kDefaultFontSize));
    EXPECT_EQ(atlas_->Fonts[0]->FontSize, kDefaultFontSize);
}

TEST_F(Fonts, BadgesAreDrawableFromEveryProportionalSize) {
    const std::string text = atlas_text("\xF0\x9F\x94\x92 \xF0\x9F\x93\x8C");  // lock, pin
    EXPECT_EQ(text, "\xEE\x80\x80 \xEE\x80\x81");                           // U+E000, U+E001
    for (const UiFonts::Baked& baked : fonts_->proportional) {
        for (ImWchar code : {ImWchar(0xE000), ImWchar(0xE001)}) {
            const ImFontGlyph* glyph = baked.font->FindGlyphNoFallback(code);
            ASSERT_NE(glyph, nullptr) << baked.size;
            EXPECT_GT(glyph->X1 - glyph->X0, 0.0f);
            EXPECT_GT(glyph->AdvanceX, 0.0f);
            // The symbol stands on the baseline, within the line.
            EXPECT_GE(glyph->Y1, baked.font->Ascent * 0.7f);
            EXPECT_LE(glyph->Y0, baked.font->Ascent);
        }
    }
    // Other text passes through unchanged.
    EXPECT_EQ(atlas_text("Opened caf\xC3\xA9 \xE2\x80\x94 ok \xF0\x9F\x98\x80"),
              "Opened caf\xC3\xA9 \xE2\x80\x94 ok \xF0\x9F\x98\x80");
}

TEST_F(Fonts, TheTextGlyphsThisProgramUsesAreInTheAtlas) {
    const ImFont* font = fonts_->pick(FontFamily::Proportional, 15);
    for (ImWchar c : {ImWchar('A'), ImWchar(0x00B7), ImWchar(0x00B0), ImWchar(0x2014), ImWchar(0x2026)}) {
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << c;
    }
}

TEST_F(Fonts, AtlasTexelsArePremultiplied) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas_->GetTexDataAsRGBA32(&pixels, &width, &height);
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
