#pragma once
// The faces the export's text falls back on for characters its own font lacks, in the
// order the screen asks them: DejaVu Sans and Symbola (linked into the program), then
// the system's fonts as fontconfig orders them. Faces are opened when first needed,
// so text the export font maps whole never reads the system's font list.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "export/font.h"
#include "export/font_fallback.h"

namespace plume {

class FallbackFaces {
public:
    // Which face draws a character, and its glyph there. Face 0 is the font the
    // fallbacks belong to; the faces here count from 1.
    struct Found {
        std::uint16_t face = 0;
        std::uint16_t glyph = 0;
    };

    // The linked-in faces, then the fonts `system` finds.
    explicit FallbackFaces(FontFallback system);
    ~FallbackFaces();

    // The first face that maps `c`; none when no installed font does.
    std::optional<Found> find(char32_t c);
    // Face `face` (from 1) as find() named it.
    Font& face(std::uint16_t face);

private:
    std::optional<std::uint16_t> face_of_file(const FontFace& id);

    FontFallback system_;
    std::vector<std::unique_ptr<Font>> faces_;    // index 0 is face 1
    std::vector<std::optional<FontFace>> files_;  // where each came from; none when linked in
    std::unordered_map<char32_t, std::optional<Found>> answers_;
};

}  // namespace plume
