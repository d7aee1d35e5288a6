#pragma once
// The note editor shows its text broken into the lines the card shows: the toolkit's
// multi-line input has no wrapping of its own, so the editor hands it the text with a
// line feed added at every soft break (where a line wraps rather than ends) and takes
// those out again from what the input gives back. Positions (the caret, a selection)
// move between the two texts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/note_text.h"

namespace plume {

struct SoftWrappedText {
    std::string shown;                 // the text with a line feed at each soft break
    std::vector<std::size_t> breaks;   // where they are in the text, in order: before these bytes
};

// The text with its soft breaks (the lines that begin where the line before wrapped).
SoftWrappedText soft_wrapped(std::string_view text, const NoteLines& lines);

// Where byte `at` of the text is in the shown text: a position at a soft break is at
// the start of the line that follows it.
std::size_t shown_position(const SoftWrappedText& wrapped, std::size_t at);
// Where byte `at` of `shown` (a shown text with the soft breaks at `breaks_shown`, its
// own positions) is in the text: a soft break counts for nothing.
std::size_t text_position(const std::vector<std::size_t>& breaks_shown, std::size_t at);

// The shown positions of a wrapped text's soft breaks.
std::vector<std::size_t> shown_breaks(const SoftWrappedText& wrapped);

// What the input gave back after an edit of `before`: the text without the soft breaks
// the edit left in place (those it removed or replaced are gone from it anyway), and
// the shown positions of those left. The edit is found as the part between the longest
// common start and end of the two. A deletion of nothing but a soft break also takes
// the character before it (Backspace) or after it (`forward`, the Delete key), since a
// soft break is no character of the text.
struct Unwrapped {
    std::string text;
    std::vector<std::size_t> breaks_shown;  // in `after`
    // Where the caret is in the text after a deletion of a soft break (the character
    // next to it went instead); none after any other edit.
    std::optional<std::size_t> caret;
    // The text's bytes the edit removed or replaced, soft breaks left out.
    std::string removed;
};
Unwrapped unwrap_edit(const SoftWrappedText& before, std::string_view after, bool forward);

}  // namespace plume
