#include "export/item_drawing.h"

#include "board/look.h"
#include "export/text.h"
#include "base/text.h"

namespace plume {

std::vector<std::string> wrap_note_lines(Font& font, std::string_view text, float size, float max_width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view paragraph =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string line;
        for (const std::string_view word : split_words(paragraph)) {
            if (line.empty()) {
                line = word;  // alone on its line however wide it is
                continue;
            }
            std::string candidate = line + " " + std::string(word);
            if (layout_text_line(font, candidate, size).width > max_width) {
                lines.push_back(std::move(line));
                line = word;
            } else {
                line = std::move(candidate);
            }
        }
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

void draw_note_item(RgbaImage& canvas, Font& font, const kind::Note& note, const PixelRect& rect,
                    const ExportSizes& sizes) {
    const NoteColors& colors = note_colors_of(note.color);
    fill_rect(canvas, rect, colors.body);

    const float n = sizes.note_text_size;
    const float inset = sizes.note_inset;
    const float left = float(rect.x) + inset;
    const float limit = float(rect.y) + float(rect.height) - inset / 2.0f;
    float top = float(rect.y) + inset;
    for (const std::string& text : wrap_note_lines(font, note.text, n, float(rect.width) - 2.0f * inset)) {
        const LaidOutLine line = layout_text_line(font, text, n);
        if (top + line.height > limit) break;  // this line and all after it are cut off
        draw_glyph_run(line.glyphs, font, canvas, left, top, colors.text, 1.0f);
        top += sizes.note_line_step;
    }
}

}  // namespace plume
