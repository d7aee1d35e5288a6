/*
 * Checks UTF-8 strictly. ASCII bytes pass one at a time, and any other lead byte goes to
 * utf8_sequence_length, which sets the length from the lead byte, narrows the second byte's range
 * and requires continuation bytes after it.
 */
#include "board/utf8.h"

namespace plume {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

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
        // E0 below A0 would be overlong (U+07FF or less); ED above 9F would encode surrogates from
        // U+D800.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        // F0 below 90 is overlong (below U+10000); F4 above 8F exceeds U+10FFFF.
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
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

}  // namespace plume
