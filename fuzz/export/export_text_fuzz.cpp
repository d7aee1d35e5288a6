// Hostile input for the export's text path: the first bytes choose a text size,
// a position and the length of a `kern` table to parse; the rest is drawn as
// UTF-8 text with the carried font into a small canvas, and also broken into a note's lines.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "export/item_drawing.h"
#include "export/kern_table.h"
#include "export/note_text.h"
#include "export/text.h"

namespace {

plume::Font& font() {
    static std::optional<plume::Font> f = [] {
        auto parsed = plume::parse_export_font();
        if (!parsed) __builtin_trap();
        return std::optional<plume::Font>(std::move(parsed).value());
    }();
    return *f;
}

plume::NoteTextMeasure& note_measure() {
    static plume::NoteTextMeasure measure;
    return measure;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const float px = float(data[0]) / 4.0f;               // 0 to 64 pixels
    const float x = float(std::int8_t(data[1])) / 2.0f;   // -64 to 63.5
    const float y = float(std::int8_t(data[2])) / 2.0f;
    const std::size_t kern_length = std::min<std::size_t>(data[3] * 4u, size - 4);
    const std::span<const std::uint8_t> kern_bytes(data + 4, kern_length);
    const std::string_view text(reinterpret_cast<const char*>(data + 4 + kern_length), size - 4 - kern_length);

    const plume::KernTable kern = plume::KernTable::parse(kern_bytes);
    for (std::size_t i = 0; i + 1 < text.size() && i < 64; ++i) {
        (void)kern.kerning(std::uint8_t(text[i]), std::uint8_t(text[i + 1]));
    }

    plume::RgbaImage canvas(48, 32);
    const plume::LaidOutLine line = plume::layout_text_line(font(), text, px);
    plume::draw_glyph_run(line.glyphs, font(), canvas, x, y, {255, 255, 255}, 1.5f);
    for (std::size_t i = 3; i < canvas.pixels.size(); i += 4) {
        if (canvas.pixels[i] != 0) __builtin_trap();  // text never touches alpha
    }
    // The note's lines cover the text in order, each within it.
    const std::string_view note = text.substr(0, 256);
    const plume::NoteLines lines = plume::break_note_lines(note, 1.0f + px * 4.0f, note_measure().advances());
    if (lines.lines.empty() || lines.measured == 0 || lines.measured > lines.lines.size()) __builtin_trap();
    std::size_t previous_end = 0;
    for (const plume::NoteLine& l : lines.lines) {
        if (l.begin > l.end || l.end > note.size() || l.begin < previous_end) __builtin_trap();
        previous_end = l.end;
    }
    return 0;
}
