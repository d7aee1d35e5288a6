// Fallback fonts through fontconfig: a font whose character set holds the character,
// in the desktop's order, from the folders given or the whole system.
#include <gtest/gtest.h>

#include "export/font_fallback.h"

namespace plume {
namespace {

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
const std::filesystem::path kSymbola = "/usr/share/fonts/truetype/ancient-scripts";
const std::filesystem::path kNotoCjk = "/usr/share/fonts/opentype/noto";

TEST(FontFallback, FindsAFontWhoseCharacterSetHoldsTheCharacter) {
    struct Case {
        std::vector<std::filesystem::path> folders;
        char32_t c;
        const char* file;  // nullptr: no font has it
    };
    const Case cases[] = {
        {{kDejaVu}, U'\u0416', "DejaVuSans.ttf"},  // the regular face of sans-serif, not bold
        {{kDejaVu}, U'\u65E5', nullptr},
        {{kDejaVu, kSymbola}, U'\U0001F3A8', "Symbola_hint.ttf"},
        {{kDejaVu, kNotoCjk}, U'\u65E5', "NotoSansCJK-Regular.ttc"},
        {{kDejaVu, kNotoCjk}, U'\uD55C', "NotoSansCJK-Regular.ttc"},
        {{kDejaVu, kSymbola, kNotoCjk}, U'\U0010FFFD', nullptr},
        {{"/nonexistent/fonts"}, U'A', nullptr},
    };
    for (const Case& c : cases) {
        FontFallback fallback(c.folders);
        const std::optional<FontFace> face = fallback.find(c.c);
        if (!c.file) {
            EXPECT_FALSE(face) << std::hex << unsigned(c.c) << " found in " << face->file;
            continue;
        }
        ASSERT_TRUE(face) << std::hex << unsigned(c.c);
        EXPECT_EQ(face->file.filename(), c.file) << std::hex << unsigned(c.c);
        EXPECT_EQ(fallback.find(c.c), face);  // remembered, the same
    }
}

TEST(FontFallback, TheSystemFontsCoverTheScriptsArtistsWriteIn) {
    // What scripts/setup.sh installs: DejaVu, Noto CJK and Symbola.
    FontFallback system;
    for (char32_t c : {U'\u0395', U'\u0420', U'\u65E5', U'\u672C', U'\uD55C', U'\U0001F3A8'}) {
        const std::optional<FontFace> face = system.find(c);
        ASSERT_TRUE(face) << std::hex << unsigned(c);
        EXPECT_TRUE(std::filesystem::exists(face->file)) << face->file;
        EXPECT_GE(face->index, 0);
    }
}

TEST(FontFallback, TheFaceOfACollectionIsNamedByItsIndex) {
    // Noto CJK is one collection file holding a face per region; each face found is one
    // the file holds.
    FontFallback fallback(std::vector<std::filesystem::path>{kNotoCjk});
    const std::optional<FontFace> face = fallback.find(U'\u65E5');
    ASSERT_TRUE(face);
    EXPECT_EQ(face->file.extension(), ".ttc");
    EXPECT_GE(face->index, 0);
    EXPECT_LT(face->index, 10);
}

}  // namespace
}  // namespace plume
