#include "export/fallback_faces.h"

#include <utility>

#include "base/embedded.h"

PLUME_EMBEDDED(font_sans)
PLUME_EMBEDDED(font_symbols)

namespace plume {

FallbackFaces::FallbackFaces(FontFallback system) : system_(std::move(system)) {
    // The linked-in fonts always parse; a face that did not would simply be skipped.
    for (const auto bytes : {embedded_font_sans(), embedded_font_symbols()}) {
        if (auto font = Font::parse(bytes)) {
            faces_.push_back(std::make_unique<Font>(std::move(*font)));
            files_.emplace_back();
        }
    }
}

FallbackFaces::~FallbackFaces() = default;

Font& FallbackFaces::face(std::uint16_t face) { return *faces_[std::size_t(face) - 1]; }

std::optional<std::uint16_t> FallbackFaces::face_of_file(const FontFace& id) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i] == id) return std::uint16_t(i + 1);
    }
    // A face number must fit a glyph record; a text would need thousands of fonts first.
    if (faces_.size() >= 0xFFFE) return std::nullopt;
    auto font = Font::open(id.file, id.index);
    if (!font) return std::nullopt;
    faces_.push_back(std::make_unique<Font>(std::move(*font)));
    files_.emplace_back(id);
    return std::uint16_t(faces_.size());
}

std::optional<FallbackFaces::Found> FallbackFaces::find(char32_t c) {
    if (const auto known = answers_.find(c); known != answers_.end()) return known->second;
    std::optional<Found> found;
    // The linked-in faces come first, as they do on screen.
    for (std::size_t i = 0; i < faces_.size() && !files_[i] && !found; ++i) {
        if (const std::uint16_t glyph = faces_[i]->glyph_id(c)) found = Found{std::uint16_t(i + 1), glyph};
    }
    if (!found) {
        if (const std::optional<FontFace> id = system_.find(c)) {
            if (const std::optional<std::uint16_t> face = face_of_file(*id)) {
                if (const std::uint16_t glyph = this->face(*face).glyph_id(c)) found = Found{*face, glyph};
            }
        }
    }
    answers_.emplace(c, found);
    return found;
}

}  // namespace plume
