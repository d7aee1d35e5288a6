#pragma once
// Text measurement for the painter. Note heights are measured for every note in every
// frame, so the wrapped layout of a text is remembered by its font, size, wrap width
// and bytes until the text or the note's width changes, or the font atlas is rebuilt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <imgui.h>

#include "export/note_text.h"
#include "platform/fonts.h"

namespace plume {

class TextHeightCache {
public:
    // The height of `text` laid out in `font` at `size` points, wrapped at `wrap_width`.
    // `text` is measured as given: pass it through UiFonts::atlas_text() first.
    float height(ImFont* font, float size, float wrap_width, std::string_view text);
    // Forgets every measurement when the atlas's build differs from the last one seen
    // (fonts are new and their glyphs may have changed).
    void use_atlas_generation(std::uint64_t generation);
    // The remembered height of `text` at these settings, and remembering one.
    std::optional<float> find(ImFont* font, float size, float wrap_width, std::string_view text);
    void remember(ImFont* font, float size, float wrap_width, std::string_view text, float height);

private:
    struct Key {
        ImFont* font;
        float size;
        float wrap_width;
        std::string text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    // Entries of edited texts pile up; past this many the cache starts again empty.
    static constexpr std::size_t kMaxEntries = 8192;
    std::unordered_map<Key, float, KeyHash> heights_;
    Key probe_{};
    std::uint64_t generation_ = 0;
};

// The advances of `font` scaled to `size` points, as the toolkit measures text.
TextAdvances font_advances(ImFont* font, float size);

// The lines of a note's text as the canvas shows them (break_note_lines): `shown` (the
// text passed through UiFonts::atlas_text()) laid out in the proportional font at 18
// points, wrapped at max(width − 24, 1), in board units, whatever the zoom.
NoteLines note_text_lines(UiFonts& fonts, std::string_view shown, float width);

// The height a note takes for its text: max(text height, 23.4) + 24 with the text's
// lines (note_text_lines) at 18 points each, in board units. The text's characters are
// recorded as in use.
float note_height_for_text(TextHeightCache& cache, UiFonts& fonts, std::string_view text, float width);

}  // namespace plume
