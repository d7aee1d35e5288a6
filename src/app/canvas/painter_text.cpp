/*
 * Measures text heights for the painter and caches them by text, font, size and wrap width,
 * dropping the whole cache when the font atlas is rebuilt or it grows past its limit. Note heights
 * are found by breaking the text into lines with the font's advances at the note text size, then
 * multiplying the line count by the scaled line height. note_height_for_text looks up the cache
 * before mapping the text for the atlas, so the text is mapped only the first time it is measured.
 */
#include "app/canvas/painter_text.h"

#include <algorithm>
#include <cfloat>
#include <functional>

namespace plume {

std::size_t TextHeightCache::KeyHash::operator()(const Key& key) const {
    // The text's hash is combined in turn with the font pointer, the size and the wrap width.
    std::size_t h = std::hash<std::string>()(key.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(key.font));
    mix(std::hash<float>()(key.size));
    mix(std::hash<float>()(key.wrap_width));
    return h;
}

void TextHeightCache::use_atlas_generation(std::uint64_t generation) {
    // A new atlas generation clears every height, since heights measured with the old fonts no
    // longer apply.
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
    // When full, the cache is cleared as a whole rather than evicting single entries.
    if (heights_.size() >= kMaxEntries) heights_.clear();
    heights_.insert_or_assign(Key{font, size, wrap_width, std::string(text)}, height);
}

float TextHeightCache::height(ImFont* font, float size, float wrap_width, std::string_view text) {
    if (const std::optional<float> known = find(font, size, wrap_width, text)) return *known;
    // The height is measured with no maximum width, wrapped at wrap_width.
    const float measured = font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size()).y;
    remember(font, size, wrap_width, text, measured);
    return measured;
}

TextAdvances font_advances(ImFont* font, float size) {
    // The advances are the font's own, and scale converts them to `size`; for example, FontSize 32
    // at size 16 gives a scale of 0.5.
    return {[font](char32_t c) { return font->GetCharAdvance(ImWchar(c)); }, size / font->FontSize};
}

NoteLines note_text_lines(UiFonts& fonts, std::string_view shown, float width) {
    ImFont* font = fonts.pick(FontFamily::Proportional, kNoteTextSize);
    return break_note_lines(shown, note_wrap_width(width), font_advances(font, kNoteTextSize));
}

float note_height_for_text(TextHeightCache& cache, UiFonts& fonts, std::string_view text, float width) {
    const float wrap = note_wrap_width(width);
    cache.use_atlas_generation(fonts.generation());
    ImFont* font = fonts.pick(FontFamily::Proportional, kNoteTextSize);
    // Kept by the text as stored: it is mapped for the atlas (and its characters
    // recorded) only when first measured.
    std::optional<float> measured = cache.find(font, kNoteTextSize, wrap, text);
    if (!measured) {
        const std::string shown = fonts.atlas_text(text);
        const TextAdvances advances = font_advances(font, kNoteTextSize);
        const NoteLines lines = break_note_lines(shown, wrap, advances);
        // The height is the number of measured lines times the line height at kNoteTextSize.
        measured = float(lines.measured) * (font->FontSize * advances.scale);
        cache.remember(font, kNoteTextSize, wrap, text, *measured);
    }
    // Even an empty note keeps the minimum text height, with one inset added above and one below.
    return std::max(*measured, kNoteMinTextHeight) + 2.0f * kNoteInset;
}

}  // namespace plume
