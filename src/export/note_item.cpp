/*
 * Draws a note. Its rectangle is filled with the body colour of its note colour. Its text is
 * broken into lines as the on-screen canvas breaks it at the item's board width, and the lines are
 * drawn from the top inset downward until one would cross the bottom limit.
 */
#include "export/item_drawing.h"

#include "board/look.h"
#include "export/text.h"

namespace plume {

std::vector<std::string> note_line_texts(std::string_view text, float board_width, NoteTextMeasure& measure) {
    std::vector<std::string> texts;
    // Breaking uses the width in board units, not in pixels, so the lines match the canvas at any
    // export scale. Each line is a byte range into text.
    for (const NoteLine& line : break_note_lines(text, note_wrap_width(board_width), measure.advances()).lines) {
        // Drawn as the canvas draws them: a tab is four spaces wide, a carriage return
        // takes no room.
        std::string shown;
        for (const char c : text.substr(line.begin, line.end - line.begin)) {
            if (c == '\t') {
                shown += "    ";
            } else if (c != '\r') {
                shown += c;
            }
        }
        texts.push_back(std::move(shown));
    }
    return texts;
}

void draw_note_item(RgbaImage& canvas, Font& font, NoteTextMeasure& measure, const Item& item,
                    const kind::Note& note, const PixelRect& rect, const ExportSizes& sizes) {
    const NoteColors& colors = note_colors_of(note.color);
    fill_rect(canvas, rect, colors.body);

    const float n = sizes.note_text_size;
    const float inset = sizes.note_inset;
    const float left = float(rect.x) + inset;
    // Only half the inset is kept at the bottom. For example, y 0, height 200 and inset 12 let
    // lines reach 194.
    const float limit = float(rect.y) + float(rect.height) - inset / 2.0f;
    float top = float(rect.y) + inset;
    for (const std::string& text : note_line_texts(note.text, item.size.x, measure)) {
        const LaidOutLine line = layout_text_line(font, text, n);
        if (top + line.height > limit) break;  // this line and all after it are cut off
        draw_glyph_run(line.glyphs, font, canvas, left, top, colors.text, 1.0f);
        // Lines move down by a fixed step, not by each line's laid-out height.
        top += sizes.note_line_step;
    }
}

}  // namespace plume
