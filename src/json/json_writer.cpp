#include "json/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/text.h"

namespace plume {

namespace {

// ---- floats ---------------------------------------------------------------------

// Digits and decimal exponent of a finite, non-zero value in shortest round-trip
// form: value = d1.d2...dn x 10^exponent.
struct Decimal {
    bool negative = false;
    char digits[24];
    int count = 0;
    int exponent = 0;
};

template <typename F>
Decimal shortest_decimal(F value) {
    // to_chars in scientific form gives the shortest digits that read back as the
    // same value, the nearest of them when several do ("4.74e+01"); the layout
    // around them is ours.
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* p = text;
    const char* end = result.ptr;
    Decimal d;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') d.digits[d.count++] = *p;
    }
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
    ++p;  // 'e'
    const bool negative_exponent = *p == '-';
    ++p;  // its sign
    int e = 0;
    for (; p < end; ++p) e = e * 10 + (*p - '0');
    d.exponent = negative_exponent ? -e : e;
    return d;
}

char* copy(char* p, const char* from, int n) {
    std::memcpy(p, from, static_cast<std::size_t>(n));
    return p + n;
}

char* fill(char* p, char c, int n) {
    std::memset(p, c, static_cast<std::size_t>(n));
    return p + n;
}

// At most 1 + 17 digits + 1 + 5 + 2 (exponent form) or 1 + 2 + 5 + 17 (0.00000ddd)
// or 1 + 17 + 12 + 2 (dddd000.0): never more than 32 bytes.
char* write_decimal(char* p, const Decimal& d) {
    if (d.negative) *p++ = '-';
    const int n = d.count;
    const int e = d.exponent;
    if (e >= -6 && e <= 12) {
        if (e >= n - 1) {
            p = copy(p, d.digits, n);
            p = fill(p, '0', e - n + 1);
            *p++ = '.';
            *p++ = '0';
        } else if (e >= 0) {
            p = copy(p, d.digits, e + 1);
            *p++ = '.';
            p = copy(p, d.digits + e + 1, n - e - 1);
        } else {
            *p++ = '0';
            *p++ = '.';
            p = fill(p, '0', -e - 1);
            p = copy(p, d.digits, n);
        }
        return p;
    }
    *p++ = d.digits[0];
    if (n > 1) {
        *p++ = '.';
        p = copy(p, d.digits + 1, n - 1);
    }
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    return std::to_chars(p, p + 8, e < 0 ? -e : e).ptr;
}

template <typename F>
char* write_float(char* p, F value) {
    if (value == 0) {
        if (std::signbit(value)) *p++ = '-';
        *p++ = '0';
        *p++ = '.';
        *p++ = '0';
        return p;
    }
    return write_decimal(p, shortest_decimal(value));
}

char* write_f32(char* p, float value) {
    if (std::isnan(value)) value = 0.0f;
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<float>::max(), value);
    return write_float(p, value);
}

// ---- strings --------------------------------------------------------------------

// For each byte: 0 when it is written as it is, else the letter after the backslash
// ('u' for the six-character \u00XX form).
constexpr std::array<char, 256> make_escape_table() {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

// True when one of the eight bytes may need an escape (a quote, a backslash or a
// control character); false positives are sorted out byte by byte.
bool word_may_need_escape(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
    return (below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}

// The first byte of [p, end) that needs an escape, or end.
const char* find_escape(const char* p, const char* end) {
    for (;;) {
        while (end - p >= 8 && !word_may_need_escape(p)) p += 8;
        const char* stop = std::min(end, p + 8);
        while (p < stop && !kEscape[static_cast<unsigned char>(*p)]) ++p;
        if (p < stop || p == end) return p;
    }
}

// The text between the quotation marks.
void append_string_body(std::string& out, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (;;) {
        const char* at = find_escape(p, end);
        out.append(p, at);
        if (at == end) return;
        const auto c = static_cast<unsigned char>(*at);
        char escape[6] = {'\\', kEscape[c], '0', '0', 0, 0};
        if (escape[1] == 'u') {
            constexpr char kHex[] = "0123456789abcdef";
            escape[4] = kHex[c >> 4];
            escape[5] = kHex[c & 0xF];
            out.append(escape, 6);
        } else {
            out.append(escape, 2);
        }
        p = at + 1;
    }
}

}  // namespace

void append_json_f32(std::string& out, float value) {
    char text[40];
    out.append(text, write_f32(text, value));
}

void append_json_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        // Never produced by the reader; a readable fallback all the same.
        out += std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
        return;
    }
    char text[40];
    out.append(text, write_float(text, value));
}

void append_json_escaped(std::string& out, std::string_view text) { append_string_body(out, text); }

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    append_string_body(out, text);
    out += '"';
}

bool is_utf8_path(const std::filesystem::path& path) {
    // Paths are byte strings on this platform; other platforms would convert first.
    static_assert(std::is_same_v<std::filesystem::path::value_type, char>);
    return is_valid_utf8(path.native());
}

// ---- the streaming writer -------------------------------------------------------

namespace {

// The longest token other than a string: a float (at most 32 bytes) or an integer.
constexpr std::size_t kScalarToken = 40;
// Strings are escaped in pieces of this many bytes, each of which may grow sixfold.
constexpr std::size_t kStringPiece = 4096;

// Spaces of indentation, eight bytes a store for the usual shallow depths.
char* write_indent(char* p, std::size_t n) {
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    if (n <= 32) {
        // The room reserved for every separator covers these 32 bytes.
        for (int i = 0; i < 4; ++i) std::memcpy(p + 8 * i, &kSpaces, 8);
        return p + n;
    }
    std::memset(p, ' ', n);
    return p + n;
}

}  // namespace

JsonWriter::JsonWriter(std::string& out, JsonLayout layout) : out_(out), pretty_(layout == JsonLayout::Pretty) {
    cur_ = out_.data() + out_.size();
    end_ = cur_;
}

void JsonWriter::reserve(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - cur_) >= bytes) return;
    const std::size_t used = static_cast<std::size_t>(cur_ - out_.data());
    // A string reserved ahead is used whole before it grows again.
    out_.resize(std::max({out_.capacity(), out_.size() * 2, used + bytes + 4096}));
    cur_ = out_.data() + used;
    end_ = out_.data() + out_.size();
}

void JsonWriter::flush() {
    const std::size_t used = static_cast<std::size_t>(cur_ - out_.data());
    out_.resize(used);
    cur_ = out_.data() + used;
    end_ = cur_;
}

char* JsonWriter::begin_token(std::size_t token) {
    // Room for ",\n", the indentation (at least the 32 bytes write_indent stores) and
    // the token.
    reserve(2 + std::max<std::size_t>(2 * depth_, 32) + token);
    char* p = cur_;
    if (after_key_) {
        after_key_ = false;
        return p;
    }
    if (depth_ == 0) return p;
    if (!first_) *p++ = ',';
    first_ = false;
    if (pretty_) {
        *p++ = '\n';
        p = write_indent(p, 2 * depth_);
    }
    return p;
}

void JsonWriter::open(char bracket) {
    char* p = begin_token(1);
    *p++ = bracket;
    cur_ = p;
    ++depth_;
    first_ = true;
}

void JsonWriter::close(char bracket) {
    --depth_;
    reserve(2 + std::max<std::size_t>(2 * depth_, 32));
    char* p = cur_;
    if (!first_ && pretty_) {
        *p++ = '\n';
        p = write_indent(p, 2 * depth_);
    }
    *p++ = bracket;
    cur_ = p;
    // The container just closed was itself a member or element of its parent.
    first_ = false;
}

// Escapes [s, end) to p, which has room for six bytes per input byte. Plain words of
// eight bytes are copied whole; the room also covers the eight-byte stores.
char* write_escaped(char* p, const char* s, const char* end) {
    while (s < end) {
        while (end - s >= 8 && !word_may_need_escape(s)) {
            std::memcpy(p, s, 8);
            p += 8;
            s += 8;
        }
        const char* stop = std::min(end, s + 8);
        for (; s < stop; ++s) {
            const auto c = static_cast<unsigned char>(*s);
            const char escape = kEscape[c];
            if (escape == 0) {
                *p++ = static_cast<char>(c);
                continue;
            }
            *p++ = '\\';
            *p++ = escape;
            if (escape == 'u') {
                constexpr char kHex[] = "0123456789abcdef";
                *p++ = '0';
                *p++ = '0';
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 0xF];
            }
        }
    }
    return p;
}

void JsonWriter::write_string(std::string_view text, bool as_key) {
    const char* s = text.data();
    const char* end = s + text.size();
    std::size_t piece = std::min(text.size(), kStringPiece);
    // The separator, the quotes, ": " and the first piece.
    char* p = begin_token(6 * piece + 4);
    *p++ = '"';
    for (;;) {
        p = write_escaped(p, s, s + piece);
        s += piece;
        if (s == end) break;
        cur_ = p;
        piece = std::min<std::size_t>(static_cast<std::size_t>(end - s), kStringPiece);
        reserve(6 * piece + 4);
        p = cur_;
    }
    *p++ = '"';
    if (as_key) {
        *p++ = ':';
        if (pretty_) *p++ = ' ';
        after_key_ = true;
    }
    cur_ = p;
}

void JsonWriter::key(std::string_view name) { write_string(name, true); }

void JsonWriter::value_string(std::string_view text) { write_string(text, false); }

void JsonWriter::value_null() {
    char* p = begin_token(4);
    std::memcpy(p, "null", 4);
    cur_ = p + 4;
}

void JsonWriter::value_bool(bool value) {
    char* p = begin_token(5);
    if (value) {
        std::memcpy(p, "true", 4);
        cur_ = p + 4;
    } else {
        std::memcpy(p, "false", 5);
        cur_ = p + 5;
    }
}

void JsonWriter::value_uint(std::uint64_t value) {
    char* p = begin_token(kScalarToken);
    cur_ = std::to_chars(p, p + kScalarToken, value).ptr;
}

void JsonWriter::value_f32(float value) {
    char* p = begin_token(kScalarToken);
    cur_ = write_f32(p, value);
}

}  // namespace plume
