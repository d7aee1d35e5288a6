/*
 * Decides UTF-8 validity with utf8_sequence_length, which both is_valid_utf8 and next_scalar use,
 * so validation and decoding agree on what is malformed. next_scalar drives decoding, trimming and
 * word splitting, and append_utf8 encodes. ICU is used only to repair invalid bytes and to
 * lower-case non-ASCII text.
 */
#include "base/text.h"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace plume {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one scalar value at text[i] and moves i past it; a malformed sequence
// consumes its first byte only and gives U+FFFD.
char32_t next_scalar(std::string_view text, std::size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
    if (*p < 0x80) {
        ++i;
        return *p;
    }
    const std::size_t length = utf8_sequence_length(p, text.size() - i);
    // Only one byte is consumed, so the next byte is looked at afresh: E2 41 gives U+FFFD and then
    // 'A'.
    if (length == 0) {
        ++i;
        return kReplacement;
    }
    // The lead byte keeps 7 minus length bits (0x1F, 0x0F or 0x07). For C3 A9: 0xC3 & 0x1F = 0x03,
    // then 0x03 << 6 | 0x29 = 0xE9.
    char32_t value = p[0] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = value << 6 | (p[k] & 0x3F);
    i += length;
    return value;
}

}  // namespace

std::size_t utf8_sequence_length(const unsigned char* p, std::size_t available) {
    const unsigned char c = p[0];
    // The second byte's range depends on the lead byte; it is what rules out
    // overlong forms, surrogates and code points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::size_t length = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // E0 with a second byte below A0 would be overlong (below U+0800); ED above 9F would be a
        // surrogate.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // F0 below 90 would be overlong (below U+10000); F4 above 8F would be above U+10FFFF.
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        // Reached for C0, C1, F5 to FF and a stray continuation byte (80 to BF) in the lead
        // position.
        return 0;
    }
    // Checked before p[1] is read, so a sequence cut off at the end is never read past the
    // available bytes.
    if (available < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation(p[i])) return 0;
    }
    return length;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const std::size_t n = utf8_sequence_length(p, static_cast<std::size_t>(end - p));
        if (n == 0) return false;
        p += n;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // Each scalar takes at least one byte, so the output never holds more than text.size() values.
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
    // begin starts at size() to mean that nothing but white space has been seen. For empty or
    // all-white-space text it stays there while end stays 0, and the result is empty.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (!is_white_space(next_scalar(text, i))) {
            // Offsets are taken at scalar boundaries, so the substring never splits a multi-byte
            // sequence; a malformed byte decodes to U+FFFD, which is not white space, and is kept.
            if (begin == text.size()) begin = start;
            end = i;
        }
    }
    if (begin >= end) return {};
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    // npos means the scan is not inside a word.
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
    // A word that runs to the end of the text has no white space after it to close it.
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

std::string lossy_utf8(std::string_view bytes) {
    // Valid input is copied as it is, without a round trip through ICU.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), std::int32_t(bytes.size()))).toUTF8String(out);
    return out;
}

std::string lower_case_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // ASCII needs no table; most texts are ASCII only.
    bool ascii = true;
    // A single byte at 0x80 or above anywhere sends the whole text through ICU.
    for (char c : text) ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    if (ascii) {
        for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    // The root locale applies no language-specific rules.
    u.toLower(icu::Locale::getRoot());
    u.toUTF8String(out);
    return out;
}

}  // namespace plume
