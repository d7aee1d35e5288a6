#include "base/text.h"
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>

#include "base/embedded.h"

PLUME_EMBEDDED(font_sans)
PLUME_EMBEDDED(font_mono)
PLUME_EMBEDDED(font_symbols)

namespace plume {
namespace {

// Neighbouring sizes differ by about a fifth, so a glyph is never drawn at less than
// about 0.8 of the size it was rasterised at.
constexpr std::array<float, 12> kBakedSizes = {6, 7, 8.5f, 10, 12, 14, 17, 20, 24, 29, 35, 42};

// Latin-1, Latin Extended-A, general punctuation, currency signs, arrows, geometric
// shapes and the replacement character.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0x20A0, 0x20CF,
    0x2190, 0x21FF, 0x25A0, 0x25FF, 0xFFFD, 0xFFFD, 0,
};

struct Badge {
    char32_t code_point;  // where the symbol font has it
    ImWchar atlas_code;   // where the atlas keeps it
};
constexpr std::array<Badge, 2> kBadges = {{{U'\U0001F512', 0xE000}, {U'\U0001F4CC', 0xE001}}};

struct FtLibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtLibrary = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryDeleter>;
using FtFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;

// A badge rasterised for one baked size, waiting to be copied into the atlas.
struct BadgeBitmap {
    ImFont* font = nullptr;
    ImWchar atlas_code = 0;
    int rect_id = -1;
    int width = 0;
    int height = 0;
    int top = 0;  // rows from the baseline up to the bitmap's first row
    std::vector<std::uint8_t> coverage;
};

ImFont* add_font(ImFontAtlas& atlas, std::span<const std::uint8_t> data, float size) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes are linked into the program
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    return atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), int(data.size()), size, &config,
                                      kTextRanges);
}

// Renders the badges at the pixel height ImGui's FreeType builder gives the text fonts
// (the real height of the face, ascender to descender).
Result<std::vector<BadgeBitmap>> render_badges(ImFontAtlas& atlas, const std::vector<UiFonts::Baked>& fonts) {
    FT_Library raw_lib = nullptr;
    if (FT_Init_FreeType(&raw_lib) != 0) return Error{"FreeType could not start"};
    FtLibrary lib(raw_lib);
    const auto symbols = embedded_font_symbols();
    FT_Face raw_face = nullptr;
    if (FT_New_Memory_Face(lib.get(), symbols.data(), FT_Long(symbols.size()), 0, &raw_face) != 0) {
        return Error{"the symbol font could not be read"};
    }
    FtFace face(raw_face);
    std::vector<BadgeBitmap> out;
    for (const UiFonts::Baked& baked : fonts) {
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = FT_Long(std::lround(baked.size * 64.0f));
        if (FT_Request_Size(face.get(), &request) != 0) return Error{"the symbol font cannot be scaled"};
        for (const Badge& badge : kBadges) {
            const FT_UInt index = FT_Get_Char_Index(face.get(), FT_ULong(badge.code_point));
            if (index == 0 || FT_Load_Glyph(face.get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
                return Error{"the symbol font lacks a badge symbol"};
            }
            const FT_GlyphSlot slot = face->glyph;
            BadgeBitmap bitmap;
            bitmap.font = baked.font;
            bitmap.atlas_code = badge.atlas_code;
            bitmap.width = int(slot->bitmap.width);
            bitmap.height = int(slot->bitmap.rows);
            bitmap.top = slot->bitmap_top;
            bitmap.coverage.resize(std::size_t(bitmap.width) * std::size_t(bitmap.height));
            for (int y = 0; y < bitmap.height; ++y) {
                const std::uint8_t* row = slot->bitmap.buffer + std::ptrdiff_t(y) * slot->bitmap.pitch;
                std::copy(row, row + bitmap.width, bitmap.coverage.begin() + std::ptrdiff_t(y) * bitmap.width);
            }
            const float advance = float(slot->advance.x) / 64.0f;
            bitmap.rect_id = atlas.AddCustomRectFontGlyph(
                bitmap.font, bitmap.atlas_code, bitmap.width, bitmap.height, advance,
                ImVec2(float(slot->bitmap_left), 0.0f));
            out.push_back(std::move(bitmap));
        }
    }
    return out;
}

}  // namespace

ImFont* UiFonts::pick(FontFamily family, float size) const {
    const std::vector<Baked>& list = family == FontFamily::Proportional ? proportional : monospace;
    if (list.empty()) return nullptr;
    for (const Baked& baked : list) {
        if (baked.size >= size) return baked.font;
    }
    return list.back().font;
}

Result<UiFonts> build_ui_fonts(ImFontAtlas& atlas) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    UiFonts fonts;
    // The default font comes first: ImGui uses the atlas's first font for widgets.
    fonts.proportional.push_back({kDefaultFontSize, add_font(atlas, embedded_font_sans(), kDefaultFontSize)});
    for (float size : kBakedSizes) {
        if (size == kDefaultFontSize) continue;
        fonts.proportional.push_back({size, add_font(atlas, embedded_font_sans(), size)});
    }
    for (float size : kBakedSizes) fonts.monospace.push_back({size, add_font(atlas, embedded_font_mono(), size)});
    for (const auto& list : {fonts.proportional, fonts.monospace}) {
        for (const UiFonts::Baked& baked : list) {
            if (!baked.font) return Error{"a user-interface font could not be read"};
        }
    }
    std::sort(fonts.proportional.begin(), fonts.proportional.end(),
              [](const UiFonts::Baked& a, const UiFonts::Baked& b) { return a.size < b.size; });

    Result<std::vector<BadgeBitmap>> badges = render_badges(atlas, fonts.proportional);
    if (!badges) return Error{badges.error()};
    if (!atlas.Build()) return Error{"the font atlas could not be built"};

    unsigned char* alpha = nullptr;
    int atlas_width = 0;
    int atlas_height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &atlas_width, &atlas_height);
    for (const BadgeBitmap& badge : *badges) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(badge.rect_id);
        for (int y = 0; y < badge.height; ++y) {
            std::copy_n(badge.coverage.begin() + std::ptrdiff_t(y) * badge.width, badge.width,
                        alpha + std::ptrdiff_t(rect->Y + y) * atlas_width + rect->X);
        }
        // Sit the symbol on the text's baseline, which is known only now.
        auto* glyph = const_cast<ImFontGlyph*>(badge.font->FindGlyphNoFallback(badge.atlas_code));
        if (glyph) {
            glyph->Y0 = std::round(badge.font->Ascent) - float(badge.top);
            glyph->Y1 = glyph->Y0 + float(badge.height);
        }
    }

    unsigned char* rgba = nullptr;
    atlas.GetTexDataAsRGBA32(&rgba, &atlas_width, &atlas_height);
    for (std::size_t i = 0, n = std::size_t(atlas_width) * std::size_t(atlas_height); i < n; ++i) {
        unsigned char* p = rgba + i * 4;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((p[c] * p[3] + 127) / 255);
    }
    return fonts;
}

std::string atlas_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = std::uint8_t(utf8[i]);
        if (b0 == 0xF0 && i + 4 <= utf8.size()) {  // both badges are U+1Fxxx
            const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(std::uint8_t(utf8[i + 1]) & 0x3F) << 12) |
                               (char32_t(std::uint8_t(utf8[i + 2]) & 0x3F) << 6) |
                               char32_t(std::uint8_t(utf8[i + 3]) & 0x3F);
            bool mapped = false;
            for (const Badge& badge : kBadges) {
                if (badge.code_point == c) {
                    append_utf8(out, char32_t(badge.atlas_code));
                    mapped = true;
                    break;
                }
            }
            if (mapped) {
                i += 4;
                continue;
            }
        }
        out += utf8[i];
        ++i;
    }
    return out;
}

}  // namespace plume
