#pragma once
// Text measurement for the painter. Note heights are measured for every note in every
// frame, so the wrapped layout of a text is remembered by its font, size, wrap width
// and bytes until the text or the note's width changes.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include <imgui.h>

namespace plume {

class TextHeightCache {
public:
    // The height of `text` laid out in `font` at `size` points, wrapped at `wrap_width`.
    float height(ImFont* font, float size, float wrap_width, std::string_view text);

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
};

// The height a note takes for its text: max(text height, 23.4) + 24, the text laid out
// in `font` at 18 points and wrapped at max(width − 24, 1), in board units.
float note_height_for_text(TextHeightCache& cache, ImFont* font, std::string_view text, float width);

}  // namespace plume
