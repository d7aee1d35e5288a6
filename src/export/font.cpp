/*
 * Wraps FreeType to load a TrueType face from memory or from a file and to answer glyph questions
 * in unscaled font units. parse and open each create their own library and face inside a Handles;
 * from_face then checks the face, reads the vertical metrics, lists the Unicode character maps and
 * parses a kern table when there is one. glyph_id, advance and outline each cache their answer by
 * key, including failures, so each key reaches FreeType once. outline feeds FreeType's
 * decomposition through OutlineBuilder's callbacks to collect line, quad and cubic segments.
 */
#include "export/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_TRUETYPE_IDS_H

#include <string>

#include "export/fallback_faces.h"

namespace plume {

// Owns one Font's FreeType library and face. Defining it only here keeps FreeType types out of
// font.h.
struct Font::Handles {
    struct LibraryDeleter {
        void operator()(FT_Library library) const { FT_Done_FreeType(library); }
    };
    struct FaceDeleter {
        void operator()(FT_Face face) const { FT_Done_Face(face); }
    };
    // Declared in this order so the face is released before its library.
    std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library;
    std::unique_ptr<FT_FaceRec_, FaceDeleter> face;
};

namespace {

std::string freetype_error(FT_Error error) {
    const char* text = FT_Error_String(error);
    // FT_Error_String returns null when FreeType was built without error strings, so the number is
    // used instead, e.g. "FreeType error 2".
    return text ? std::string(text) : "FreeType error " + std::to_string(error);
}

// The subtables the character map is searched in: Unicode platform, or Windows
// with the BMP or full-repertoire encoding, in the formats that map characters.
bool is_searched_charmap(FT_CharMap map) {
    const bool unicode = map->platform_id == TT_PLATFORM_APPLE_UNICODE ||
                         (map->platform_id == TT_PLATFORM_MICROSOFT &&
                          (map->encoding_id == TT_MS_ID_UNICODE_CS || map->encoding_id == TT_MS_ID_UCS_4));
    if (!unicode) return false;
    switch (FT_Get_CMap_Format(map)) {
        case 0: case 2: case 4: case 6: case 10: case 12: case 13: return true;
        default: return false;
    }
}

// Collects FreeType's decomposition of an outline into segments.
struct OutlineBuilder {
    // out receives the segments, and current is the pen position where the next segment starts.
    // Every callback returns 0 so the decomposition goes on.
    GlyphOutline* out;
    FontPoint current;

    static FontPoint point(const FT_Vector* v) { return {float(v->x), float(v->y)}; }
    static OutlineBuilder& self(void* user) { return *static_cast<OutlineBuilder*>(user); }

    static int move_to(const FT_Vector* to, void* user) {
        // Starting a contour emits no segment, only moves the pen.
        self(user).current = point(to);
        return 0;
    }
    static int line_to(const FT_Vector* to, void* user) {
        auto& b = self(user);
        b.out->segments.push_back({SegmentKind::Line, {b.current, point(to)}});
        b.current = point(to);
        return 0;
    }
    // FreeType's conic is a quadratic Bézier with one control point, stored as a Quad.
    static int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
        auto& b = self(user);
        b.out->segments.push_back({SegmentKind::Quad, {b.current, point(control), point(to)}});
        b.current = point(to);
        return 0;
    }
    static int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto& b = self(user);
        b.out->segments.push_back({SegmentKind::Cubic, {b.current, point(c1), point(c2), point(to)}});
        b.current = point(to);
        return 0;
    }
};

}  // namespace

Font::Font(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
// Defaulted here, where Handles is complete, since destroying a unique_ptr needs the full type.
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

Result<Font> Font::parse(std::span<const std::uint8_t> bytes) {
    auto handles = std::make_unique<Handles>();
    FT_Library library = nullptr;
    // Each Font has its own library, so Fonts on different threads share no FreeType state.
    if (const FT_Error error = FT_Init_FreeType(&library)) return Error{freetype_error(error)};
    handles->library.reset(library);

    FT_Face face = nullptr;
    // If this fails, handles already owns the library, so returning releases it.
    if (const FT_Error error = FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face)) {
        return Error{freetype_error(error)};
    }
    handles->face.reset(face);
    return from_face(std::move(handles));
}

Result<Font> Font::open(const std::filesystem::path& file, int index) {
    auto handles = std::make_unique<Handles>();
    FT_Library library = nullptr;
    if (const FT_Error error = FT_Init_FreeType(&library)) return Error{freetype_error(error)};
    handles->library.reset(library);

    FT_Face face = nullptr;
    if (const FT_Error error = FT_New_Face(library, file.c_str(), FT_Long(index), &face)) {
        return Error{freetype_error(error)};
    }
    handles->face.reset(face);
    // Faces of coloured bitmaps (emoji sets) give no outlines to draw.
    if (!FT_IS_SCALABLE(face)) return Error{"the font has no outlines"};
    return from_face(std::move(handles));
}

Result<Font> Font::from_face(std::unique_ptr<Handles> handles) {
    FT_Face face = handles->face.get();
    // Both entry points end here; the hhea and kern reads below need an SFNT face.
    if (!FT_IS_SFNT(face)) return Error{"not a TrueType font"};

    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (!hhea) return Error{"the font has no horizontal header"};
    // The line height must be positive: Ascender 800 and Descender -200 give 1000, while 0 and 0
    // are refused.
    if (hhea->Ascender - hhea->Descender <= 0) return Error{"the font has no line height"};

    Font font(std::move(handles));
    font.ascender_ = hhea->Ascender;
    font.descender_ = hhea->Descender;
    font.units_per_em_ = face->units_per_EM;
    // Indexes are kept in font order, and glyph_id tries them in that order.
    for (int i = 0; i < face->num_charmaps; ++i) {
        if (is_searched_charmap(face->charmaps[i])) font.unicode_charmaps_.push_back(i);
    }

    FT_ULong length = 0;
    // The first call, without a buffer, only asks for the table's length. A missing kern table
    // leaves kern_ as default-constructed.
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) == 0 && length > 0) {
        std::vector<std::uint8_t> table(length);
        if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) == 0) {
            font.kern_ = KernTable::parse(table);
        }
    }
    return font;
}

void Font::use_fallbacks(std::unique_ptr<FallbackFaces> fallbacks) { fallbacks_ = std::move(fallbacks); }

std::uint16_t Font::glyph_id(char32_t character) {
    // Unmapped characters are cached as glyph 0, so every character reaches FreeType once.
    if (const auto it = glyph_cache_.find(character); it != glyph_cache_.end()) return it->second;
    FT_Face face = handles_->face.get();
    std::uint16_t glyph = 0;
    for (const int index : unicode_charmaps_) {
        // Selecting a subtable changes the face's active charmap, which is left at whichever
        // subtable was tried last.
        if (FT_Set_Charmap(face, face->charmaps[index]) != 0) continue;
        const FT_UInt id = FT_Get_Char_Index(face, FT_ULong(character));
        // Ids that do not fit a uint16_t glyph id count as unmapped, and the next subtable is
        // tried.
        if (id != 0 && id <= 0xFFFF) {
            glyph = std::uint16_t(id);
            break;
        }
    }
    glyph_cache_.emplace(character, glyph);
    return glyph;
}

std::uint16_t Font::advance(std::uint16_t glyph) {
    if (const auto it = advance_cache_.find(glyph); it != advance_cache_.end()) return it->second;
    FT_Face face = handles_->face.get();
    FT_Fixed value = 0;
    std::uint16_t result = 0;
    // FT_LOAD_NO_SCALE yields font units. A glyph out of range, a failed lookup, or a value of
    // zero, below zero or above 0xFFFF all give 0.
    if (glyph < face->num_glyphs && FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &value) == 0 &&
        value > 0 && value <= 0xFFFF) {
        result = std::uint16_t(value);
    }
    advance_cache_.emplace(glyph, result);
    return result;
}

const GlyphOutline& Font::outline(std::uint16_t glyph) {
    if (const auto it = outline_cache_.find(glyph); it != outline_cache_.end()) return it->second;
    // The entry is created before loading, so every early return hands back the empty outline and
    // later calls get it from the cache without retrying. Element references in an unordered_map
    // survive later insertions.
    GlyphOutline& out = outline_cache_[glyph];
    FT_Face face = handles_->face.get();
    if (glyph >= face->num_glyphs) return out;
    // Unscaled, unhinted and without embedded bitmaps, so the points are raw font units.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
    FT_GlyphSlot slot = face->glyph;
    // Non-outline glyph formats and glyphs with no contours, such as a space, keep the empty
    // outline.
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) return out;

    OutlineBuilder builder{&out, {}};
    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineBuilder::move_to;
    funcs.line_to = &OutlineBuilder::line_to;
    funcs.conic_to = &OutlineBuilder::conic_to;
    funcs.cubic_to = &OutlineBuilder::cubic_to;
    // Partial segments are dropped on error, so a glyph is drawn whole or not at all.
    if (FT_Outline_Decompose(&slot->outline, &funcs, &builder) != 0) {
        out.segments.clear();
        return out;
    }
    FT_BBox box{};
    // The control box includes off-curve control points, so it can be larger than the drawn shape.
    FT_Outline_Get_CBox(&slot->outline, &box);
    out.x_min = float(box.xMin);
    out.y_min = float(box.yMin);
    out.x_max = float(box.xMax);
    out.y_max = float(box.yMax);
    return out;
}

}  // namespace plume
