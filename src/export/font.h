#pragma once
// A parsed TrueType font (face 0) read through FreeType: vertical metrics,
// character map, advances, pair kerning and glyph outlines, all in font units.
// A Font is used by one thread at a time; every export job parses its own.
// The export font may carry the faces its text falls back on (fallback_faces.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "export/kern_table.h"

namespace plume {

// A point in font units, y up.
struct FontPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const FontPoint&) const = default;
};

enum class SegmentKind : std::uint8_t { Line, Quad, Cubic };

// One piece of a contour: points[0] is where it starts, the last used point where
// it ends (Line uses 2 points, Quad 3, Cubic 4).
struct OutlineSegment {
    SegmentKind kind = SegmentKind::Line;
    std::array<FontPoint, 4> points{};
};

struct GlyphOutline {
    std::vector<OutlineSegment> segments;  // every contour closed
    // The control box of all points; meaningless when there are no segments.
    float x_min = 0.0f, y_min = 0.0f, x_max = 0.0f, y_max = 0.0f;

    // Nothing to draw: no contours, or a box without area (a space, for example).
    bool draws_nothing() const {
        return segments.empty() || !(x_min < x_max) || !(y_min < y_max);
    }
};

class FallbackFaces;

class Font {
public:
    // The bytes are read in place and must outlive the Font.
    static Result<Font> parse(std::span<const std::uint8_t> bytes);
    // Face `index` of a font file (a collection holds several), read from the file as
    // needed. Fails for a file FreeType cannot read, or a face without outlines.
    static Result<Font> open(const std::filesystem::path& file, int index);

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    std::int16_t ascender() const { return ascender_; }
    std::int16_t descender() const { return descender_; }
    std::uint16_t units_per_em() const { return units_per_em_; }

    // The glyph of a character from the first Unicode subtable of the character
    // map that maps it; glyph 0 (the missing-glyph shape) when none does.
    std::uint16_t glyph_id(char32_t character);
    // Horizontal advance; a glyph id beyond the font's glyph count advances 0.
    std::uint16_t advance(std::uint16_t glyph);
    std::int16_t kerning(std::uint16_t left, std::uint16_t right) const {
        return kern_.kerning(left, right);
    }
    // The glyph's contours; an empty outline for a glyph without any. The reference
    // stays valid while the Font lives.
    const GlyphOutline& outline(std::uint16_t glyph);

    // The faces characters this font lacks are taken from; null when it has none.
    FallbackFaces* fallbacks() const { return fallbacks_.get(); }
    void use_fallbacks(std::unique_ptr<FallbackFaces> fallbacks);

private:
    struct Handles;
    explicit Font(std::unique_ptr<Handles> handles);
    static Result<Font> from_face(std::unique_ptr<Handles> handles);

    std::unique_ptr<Handles> handles_;
    std::int16_t ascender_ = 0;
    std::int16_t descender_ = 0;
    std::uint16_t units_per_em_ = 0;
    std::vector<int> unicode_charmaps_;  // indexes into the face's charmaps, in font order
    KernTable kern_;
    std::unordered_map<char32_t, std::uint16_t> glyph_cache_;
    std::unordered_map<std::uint16_t, std::uint16_t> advance_cache_;
    std::unordered_map<std::uint16_t, GlyphOutline> outline_cache_;
    std::unique_ptr<FallbackFaces> fallbacks_;
};

}  // namespace plume
