#include "app/canvas/painter_text.h"

#include <algorithm>
#include <cfloat>
#include <functional>

namespace plume {

std::size_t TextHeightCache::KeyHash::operator()(const Key& key) const {
    std::size_t h = std::hash<std::string>()(key.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(key.font));
    mix(std::hash<float>()(key.size));
    mix(std::hash<float>()(key.wrap_width));
    return h;
}

float TextHeightCache::height(ImFont* font, float size, float wrap_width, std::string_view text) {
    // The probe key keeps its string's buffer, so a hit allocates nothing.
    probe_.font = font;
    probe_.size = size;
    probe_.wrap_width = wrap_width;
    probe_.text.assign(text);
    if (auto found = heights_.find(probe_); found != heights_.end()) return found->second;
    const float measured = font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size()).y;
    if (heights_.size() >= kMaxEntries) heights_.clear();
    heights_.emplace(probe_, measured);
    return measured;
}

float note_height_for_text(TextHeightCache& cache, ImFont* font, std::string_view text, float width) {
    constexpr float kSize = 18.0f;
    // A width that is not a number wraps at 1 like any too narrow note.
    const float wrap = width - 24.0f > 1.0f ? width - 24.0f : 1.0f;
    return std::max(cache.height(font, kSize, wrap, text), 23.4f) + 24.0f;
}

}  // namespace plume
