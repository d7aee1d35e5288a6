/*
 * Decodes UTF-8 one scalar at a time with next_scalar, which trimming and word splitting also use;
 * those two work in byte offsets and return views into the given text. A malformed sequence
 * consumes exactly one byte, so decoding never stalls and picks up again at the next byte. For
 * example, a truncated "E2 82" at the end gives two U+FFFD.
 */
#include "export/unicode_text.h"

#include <cstdint>

namespace plume {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at text[i] and moves i past it; a malformed sequence
// (bad lead or continuation byte, overlong form, surrogate, beyond U+10FFFF)
// consumes its first byte only and gives U+FFFD.
char32_t next_scalar(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return std::uint8_t(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // Leads 0x80..0xBF (continuation bytes) and 0xF8..0xFF match no pattern and leave length 0.
    if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; minimum = 0x10000; }
    if (length == 0 || i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        value = value << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms are caught by the minimum: C0 80 decodes to 0, below 0x80, so it gives
    // U+FFFD, and the following 0x80 gives another.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return value;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // Each scalar takes at least one byte, so the input size bounds the output.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(next_scalar(text, i));
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // begin at size marks that no non-space scalar has been seen yet; end is the byte after the
    // last one. Text that is all white space leaves begin ≥ end and gives an empty view.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (!is_white_space(next_scalar(text, i))) {
            if (begin == text.size()) begin = start;
            end = i;
        }
    }
    if (begin >= end) return {};
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    // npos means the scan is between words; "  a  bc " gives "a" and "bc".
    std::size_t word_start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const bool space = is_white_space(next_scalar(text, i));
        if (space && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, start - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = start;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

}  // namespace plume
