#include "export/note_text.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/embedded.h"

PLUME_EMBEDDED(font_sans)

namespace plume {

namespace {

// One character of UTF-8 as the toolkit reads it: a character beyond the Basic
// Multilingual Plane or a broken sequence reads as U+FFFD, a broken one a byte long.
char32_t next_char(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
    }
    bool valid = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) valid = false;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    if (!valid) {
        ++at;
        return 0xFFFD;
    }
    at += length;
    return c > 0xFFFF ? 0xFFFD : c;
}

bool is_blank(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Where the line that starts at `from` must break to stay within `wrap_width`: after
// the last word (or punctuation mark) that fits, or, for a word longer than a whole
// line, where it overflows. Blanks at the end of a line take no room. Widths are summed
// unscaled, as the toolkit sums them.
std::size_t wrap_position(std::string_view text, std::size_t from, float wrap_width, const TextAdvances& advances) {
    float line_width = 0.0f;
    float word_width = 0.0f;
    float blank_width = 0.0f;
    wrap_width /= advances.scale;
    std::size_t word_end = from;
    std::optional<std::size_t> prev_word_end;
    bool inside_word = true;
    std::size_t s = from;
    while (s < text.size()) {
        std::size_t next = s;
        const char32_t c = next_char(text, next);
        if (c == 0) break;
        if (c == '\n') {
            line_width = word_width = blank_width = 0.0f;
            inside_word = true;
            s = next;
            continue;
        }
        if (c == '\r') {
            s = next;
            continue;
        }
        const float width = advances.advance(c);
        if (is_blank(c)) {
            if (inside_word) {
                line_width += blank_width;
                blank_width = 0.0f;
                word_end = s;
            }
            blank_width += width;
            inside_word = false;
        } else {
            word_width += width;
            if (inside_word) {
                word_end = next;
            } else {
                prev_word_end = word_end;
                line_width += word_width + blank_width;
                word_width = blank_width = 0.0f;
            }
            // A line may also break after a punctuation mark.
            inside_word = c != '.' && c != ',' && c != ';' && c != '!' && c != '?' && c != '"';
        }
        if (line_width + word_width > wrap_width) {
            if (word_width < wrap_width) s = prev_word_end ? *prev_word_end : word_end;
            break;
        }
        s = next;
    }
    return s;
}

}  // namespace

NoteLines break_note_lines(std::string_view text, float wrap_width, const TextAdvances& advances) {
    NoteLines out;
    std::size_t counted = 0;
    std::size_t line_start = 0;
    // Where the current line ends; npos until it is found.
    constexpr std::size_t kUnknown = std::string_view::npos;
    std::size_t eol = kUnknown;
    float line_width = 0.0f;
    std::size_t s = 0;
    while (s < text.size()) {
        if (eol == kUnknown) {
            eol = wrap_position(text, s, wrap_width - line_width, advances);
            // Not even one character fits: one goes on the line all the same.
            if (eol == s) eol = s + 1;
        }
        if (s >= eol) {
            out.lines.push_back({line_start, s});
            ++counted;
            line_width = 0.0f;
            eol = kUnknown;
            // A break skips the blanks after it, and the line feed right after them.
            while (s < text.size()) {
                const char b = text[s];
                if (b == ' ' || b == '\t') {
                    ++s;
                } else {
                    if (b == '\n') ++s;
                    break;
                }
            }
            line_start = s;
            continue;
        }
        const std::size_t at = s;
        const char32_t c = next_char(text, s);
        if (c == 0) {
            s = at;
            break;
        }
        if (c == '\n') {
            out.lines.push_back({line_start, at});
            ++counted;
            line_start = s;
            line_width = 0.0f;
            continue;
        }
        if (c == '\r') continue;
        line_width += advances.advance(c) * advances.scale;
    }
    out.lines.push_back({line_start, s});
    if (line_width > 0.0f || counted == 0) ++counted;
    out.measured = counted;
    return out;
}

struct NoteTextMeasure::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::unordered_map<char32_t, float> advances;
    float missing = 0.0f;  // the replacement character's advance
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    float load(FT_UInt glyph) {
        if (!face || FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return 0.0f;
        // Rounded up to whole pixels, as the atlas keeps advances.
        return float((face->glyph->metrics.horiAdvance + 63) / 64);
    }
};

NoteTextMeasure::NoteTextMeasure() : face_(std::make_unique<Face>()) {
    const std::span<const std::uint8_t> bytes = embedded_font_sans();
    if (FT_Init_FreeType(&face_->library) != 0) return;
    if (FT_New_Memory_Face(face_->library, bytes.data(), FT_Long(bytes.size()), 0, &face_->face) != 0) {
        face_->face = nullptr;
        return;
    }
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(kNoteMeasurePixels) * 64;
    FT_Request_Size(face_->face, &request);
    face_->missing = face_->load(FT_Get_Char_Index(face_->face, 0xFFFD));
}

NoteTextMeasure::~NoteTextMeasure() = default;

float NoteTextMeasure::advance(char32_t c) {
    if (auto it = face_->advances.find(c); it != face_->advances.end()) return it->second;
    float width = face_->missing;
    if (c == '\t') {
        width = 4.0f * advance(' ');  // the toolkit draws a tab as four spaces
    } else if (face_->face) {
        if (const FT_UInt glyph = FT_Get_Char_Index(face_->face, FT_ULong(c)); glyph != 0) width = face_->load(glyph);
    }
    face_->advances.emplace(c, width);
    return width;
}

TextAdvances NoteTextMeasure::advances() {
    return {[this](char32_t c) { return advance(c); }, kNoteTextSize / kNoteMeasurePixels};
}

}  // namespace plume
