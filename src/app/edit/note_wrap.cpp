/*
 * Converts between a note's text and the shown text the editor displays, which has a line feed
 * inserted at each soft break. soft_wrapped builds the shown text and the text positions of its
 * breaks. shown_position, shown_breaks and text_position move positions through those break lists.
 * unwrap_edit compares what the input gave back with the previous shown text, then takes the
 * surviving soft breaks out again.
 */
#include "app/edit/note_wrap.h"

#include <algorithm>

namespace plume {

namespace {

bool continues_utf8(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

SoftWrappedText soft_wrapped(std::string_view text, const NoteLines& lines) {
    SoftWrappedText out;
    for (std::size_t i = 1; i < lines.lines.size(); ++i) {
        const std::size_t begin = lines.lines[i].begin;
        // A line that follows a line feed of the text is no soft break.
        if (begin > 0 && begin <= text.size() && text[begin - 1] != '\n') out.breaks.push_back(begin);
    }
    std::size_t from = 0;
    for (const std::size_t at : out.breaks) {
        out.shown.append(text.substr(from, at - from));
        out.shown.push_back('\n');
        from = at;
    }
    out.shown.append(text.substr(from));
    return out;
}

std::size_t shown_position(const SoftWrappedText& wrapped, std::size_t at) {
    // upper_bound counts the breaks at or before `at`, and each adds one shown byte. With breaks
    // {5, 9}, byte 5 is shown at 5 + 1 = 6, the start of the second shown line.
    const auto before = std::upper_bound(wrapped.breaks.begin(), wrapped.breaks.end(), at);
    return at + std::size_t(before - wrapped.breaks.begin());
}

std::vector<std::size_t> shown_breaks(const SoftWrappedText& wrapped) {
    std::vector<std::size_t> out;
    // Break i has i inserted line feeds before it, so text breaks {5, 9} are shown at {5, 10}.
    for (std::size_t i = 0; i < wrapped.breaks.size(); ++i) out.push_back(wrapped.breaks[i] + i);
    return out;
}

std::size_t text_position(const std::vector<std::size_t>& breaks_shown, std::size_t at) {
    // lower_bound counts only the shown breaks strictly before `at`. With breaks {5, 10}, position
    // 10 gives 10 - 1 = 9, the text byte that starts the line after the break.
    const auto before = std::lower_bound(breaks_shown.begin(), breaks_shown.end(), at);
    return at - std::size_t(before - breaks_shown.begin());
}

Unwrapped unwrap_edit(const SoftWrappedText& before, std::string_view after, bool forward) {
    const std::string_view old = before.shown;
    std::size_t start = 0;
    while (start < old.size() && start < after.size() && old[start] == after[start]) ++start;
    std::size_t end = 0;  // the common end's length
    // The common end is capped at what the common start left in each string, so the two never
    // overlap.
    while (end < old.size() - start && end < after.size() - start &&
           old[old.size() - 1 - end] == after[after.size() - 1 - end]) {
        ++end;
    }
    const std::vector<std::size_t> old_breaks = shown_breaks(before);
    const std::size_t edited_end = old.size() - end;  // in `old`
    Unwrapped out;
    std::string text(after);
    bool only_a_break_deleted = false;
    // Exactly one shown byte is gone, at `start`. Only when that byte was a soft break is the
    // deletion redirected to a real character.
    if (after.size() + 1 == old.size() && edited_end == start + 1) {
        only_a_break_deleted = std::binary_search(old_breaks.begin(), old_breaks.end(), start);
    }
    // The breaks outside the edit, at their places in `after`.
    for (const std::size_t at : old_breaks) {
        if (at < start) {
            out.breaks_shown.push_back(at);
        } else if (at >= edited_end) {
            // A break after the edited span shifts by the change in length, after.size() -
            // old.size().
            out.breaks_shown.push_back(at - old.size() + after.size());
        }
    }
    if (only_a_break_deleted) {
        // The character next to the break goes instead: its bytes in `after`.
        std::size_t from = start;
        std::size_t to = start;
        if (forward) {
            // Delete takes the next whole character, its lead byte and any continuation bytes.
            if (to < text.size()) ++to;
            while (to < text.size() && continues_utf8(text[to])) ++to;
        } else if (from > 0) {
            --from;
            while (from > 0 && continues_utf8(text[from])) --from;
        }
        out.removed = text.substr(from, to - from);
        text.erase(from, to - from);
        // Shown breaks past the removed character move back by its byte length.
        for (std::size_t& at : out.breaks_shown) {
            if (at >= to) at -= to - from;
        }
        // The caret goes where the removed character began, converted from shown to text position.
        out.caret = text_position(out.breaks_shown, from);
    } else {
        // For any other edit, the removed bytes are the old shown bytes in the edited span, less
        // the soft breaks.
        for (std::size_t at = start; at < edited_end; ++at) {
            if (!std::binary_search(old_breaks.begin(), old_breaks.end(), at)) out.removed.push_back(old[at]);
        }
    }
    // Take the soft breaks out, from the last.
    std::string plain = text;
    for (auto it = out.breaks_shown.rbegin(); it != out.breaks_shown.rend(); ++it) {
        // Erasing from the last keeps the positions still to go valid, and only a position holding
        // a line feed is erased.
        if (*it < plain.size() && plain[*it] == '\n') plain.erase(*it, 1);
    }
    out.text = std::move(plain);
    return out;
}

}  // namespace plume
