#pragma once
// Where a note's text breaks into lines, one rule for the canvas and the export: the
// toolkit's word wrapping (lines break after a word or a punctuation mark, blanks at a
// break are skipped, a word longer than a whole line is cut where it overflows, "\n"
// always breaks), measured with the advances the canvas draws note text with. The
// canvas sizes a note by these lines and the export draws exactly these lines, so an
// exported note shows every line the board shows, broken at the same words.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace plume {

// A note's text is laid out at this size, in board units, wrapped at the note's width
// less the inset on both sides; the note is its text's height plus the inset above and
// below, and never less tall than a text of kNoteMinTextHeight.
inline constexpr float kNoteTextSize = 18.0f;
inline constexpr float kNoteInset = 12.0f;
inline constexpr float kNoteMinTextHeight = 23.4f;

// The width a note of `width` board units wraps its text at: never below 1 (NaN too).
inline float note_wrap_width(float width) {
    const float wrap = width - 2.0f * kNoteInset;
    return wrap > 1.0f ? wrap : 1.0f;
}

// Character advances as a font gives them at its own pixel size, and the factor that
// takes them to the size the text is laid out at.
struct TextAdvances {
    std::function<float(char32_t)> advance;
    float scale = 1.0f;
};

// One line: the bytes [begin, end) of the text, blanks at a break and the "\n" left out.
struct NoteLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const NoteLine&) const = default;
};

struct NoteLines {
    // Every line drawn, in order; a text that ends in "\n" ends with an empty line
    // (where the caret stands after Enter), and an empty text is one empty line.
    std::vector<NoteLine> lines;
    // The lines the text's height counts, as the toolkit measures it: a last line with
    // nothing on it (after a final "\n", or only the blanks of a break) counts only
    // when it is the only line.
    std::size_t measured = 1;
};

// The lines of `text` wrapped at `wrap_width` (in the units of the scaled advances).
NoteLines break_note_lines(std::string_view text, float wrap_width, const TextAdvances& advances);

// The height of a note with `measured` lines of `line_height` (the text size).
inline float note_height_of_lines(std::size_t measured, float line_height) {
    const float text = float(measured) * line_height;
    return (text > kNoteMinTextHeight ? text : kNoteMinTextHeight) + 2.0f * kNoteInset;
}

// The advances the canvas draws note text with, found without a window: DejaVu Sans
// (linked in) hinted lightly at kNoteMeasurePixels, each advance rounded up to a whole
// pixel, as the toolkit's atlas bakes the font the canvas picks for kNoteTextSize.
// Characters DejaVu Sans lacks take the advance of its replacement character.
inline constexpr float kNoteMeasurePixels = 19.0f;
class NoteTextMeasure {
public:
    NoteTextMeasure();
    ~NoteTextMeasure();
    NoteTextMeasure(const NoteTextMeasure&) = delete;
    NoteTextMeasure& operator=(const NoteTextMeasure&) = delete;

    // The advance at kNoteMeasurePixels; remembered per character.
    float advance(char32_t c);
    // Advances scaled to kNoteTextSize board units.
    TextAdvances advances();

private:
    struct Face;
    std::unique_ptr<Face> face_;
};

}  // namespace plume
