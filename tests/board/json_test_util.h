#pragma once
// Helpers for the JSON tests: where an error is expected, by a marker in the text.

#include <cstddef>
#include <string>
#include <string_view>

namespace plume::json_test {

// " at line L column C" for a byte offset of the text (lines and byte columns from 1).
inline std::string position_text(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

// Where an error is expected: at `marker` (its first occurrence, or its last when
// `last`) plus `delta` bytes; an empty marker means the end of the text.
struct Mark {
    std::string marker;
    int delta = 0;
    bool last = false;
};

inline std::size_t mark_offset(std::string_view text, const Mark& m) {
    if (m.marker.empty()) return text.size();
    const std::size_t at = m.last ? text.rfind(m.marker) : text.find(m.marker);
    if (at == std::string_view::npos) return std::string_view::npos;
    return at + static_cast<std::size_t>(m.delta);
}

inline std::string expected_error(std::string_view text, const std::string& message, const Mark& m) {
    const std::size_t at = mark_offset(text, m);
    if (at == std::string_view::npos) return "<marker " + m.marker + " not in text>";
    return message + position_text(text, at);
}

}  // namespace plume::json_test
