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

void TextHeightCache::use_atlas_generation(std::uint64_t generation) {
    if (generation == generation_) return;
    heights_.clear();
    generation_ = generation;
}

std::optional<float> TextHeightCache::find(ImFont* font, float size, float wrap_width, std::string_view text) {
    // The probe key keeps its string's buffer, so a lookup allocates nothing.
    probe_.font = font;
    probe_.size = size;
    probe_.wrap_width = wrap_width;
    probe_.text.assign(text);
    if (auto found = heights_.find(probe_); found != heights_.end()) return found->second;
    return std::nullopt;
}

void TextHeightCache::remember(ImFont* font, float size, float wrap_width, std::string_view text, float height) {
    if (heights_.size() >= kMaxEntries) heights_.clear();
    heights_.insert_or_assign(Key{font, size, wrap_width, std::string(text)}, height);
}

float TextHeightCache::height(ImFont* font, float size, float wrap_width, std::string_view text) {
    if (const std::optional<float> known = find(font, size, wrap_width, text)) return *known;
    const float measured = font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size()).y;
    remember(font, size, wrap_width, text, measured);
    return measured;
}

float note_height_for_text(TextHeightCache& cache, UiFonts& fonts, std::string_view text, float width) {
    constexpr float kSize = 18.0f;
    // A width that is not a number wraps at 1 like any too narrow note.
    const float wrap = width - 24.0f > 1.0f ? width - 24.0f : 1.0f;
    cache.use_atlas_generation(fonts.generation());
    ImFont* font = fonts.pick(FontFamily::Proportional, kSize);
    // Kept by the text as stored: it is mapped for the atlas (and its characters
    // recorded) only when first measured.
    std::optional<float> measured = cache.find(font, kSize, wrap, text);
    if (!measured) {
        const std::string shown = fonts.atlas_text(text);
        measured = font->CalcTextSizeA(kSize, FLT_MAX, wrap, shown.data(), shown.data() + shown.size()).y;
        cache.remember(font, kSize, wrap, text, *measured);
    }
    return std::max(*measured, 23.4f) + 24.0f;
}

}  // namespace plume
