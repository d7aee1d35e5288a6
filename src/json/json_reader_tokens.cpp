// The tokens of the reader: strings (escapes, UTF-8), numbers and literals.

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "json/json_reader.h"
#include "base/text.h"

namespace plume {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Bytes a string may hold as they are: printable ASCII other than '"' and '\\'.
constexpr std::array<bool, 256> make_plain_table() {
    // Bytes 0x20 to 0x7F other than the quote and backslash are plain; control bytes and every
    // byte of 0x80 and above take the slow path.
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}
constexpr std::array<bool, 256> kPlain = make_plain_table();

// True when any of the eight bytes is not plain (a quote, a backslash, a control
// character or a non-ASCII byte). May also be true for some plain words; the byte
// loop after it sorts that out.
bool word_needs_attention(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // Subtracting 0x01 from every lane and masking with ~v and the high bits leaves a set high bit
    // only if some byte of v was zero.
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // A lane below 0x20 borrows when 0x20 is subtracted, setting its high bit; ~w keeps lanes
    // already at 0x80 or above out of this term, as w & kHighs catches those.
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
    // XOR with the quote or backslash repeated in every lane turns that byte into zero, so
    // has_zero finds it.
    return ((w & kHighs) | below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}

// Accepts both letter cases; -1 marks a non-hex byte.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---- strings --------------------------------------------------------------------

bool JsonReader::parse_hex4(const unsigned char* p, std::uint32_t& value) {
    const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
    const auto* end = base + text_.size();
    value = 0;
    for (int k = 0; k < 4; ++k) {
        if (p + k >= end) return fail(text_.size(), "EOF while parsing a string");
        const int digit = hex_value(p[k]);
        if (digit < 0) return fail(static_cast<std::size_t>(p + k - base), "unexpected end of hex escape");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

bool JsonReader::parse_string(std::string* out, bool* escaped) {
    const auto* base = reinterpret_cast<const unsigned char*>(text_.data());
    const auto* end = base + text_.size();
    // pos_ is on the opening quote; run marks the start of plain bytes not yet appended, so each
    // plain stretch is copied in one append.
    const unsigned char* p = base + pos_ + 1;
    const unsigned char* run = p;
    const auto at = [base](const unsigned char* q) { return static_cast<std::size_t>(q - base); };
    for (;;) {
        // Fast path: eight bytes at a time while a whole word is plain; memcpy reads the word
        // without any alignment requirement.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word_needs_attention(word)) break;
            p += 8;
        }
        while (p < end && kPlain[*p]) ++p;
        // This loop finishes the stretch and stops on the first byte that needs handling; running
        // out of text first means the closing quote is missing.
        if (p == end) return fail(text_.size(), "EOF while parsing a string");
        const unsigned char c = *p;
        if (c == '"') {
            if (out) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            // pos_ moves past the closing quote.
            pos_ = at(p) + 1;
            return true;
        }
        if (c == '\\') {
            // The pending plain run is flushed before the escape's text, keeping the decoded bytes
            // in order.
            if (out) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            if (escaped) *escaped = true;
            if (p + 1 == end) return fail(text_.size(), "EOF while parsing a string");
            char plain = 0;
            switch (p[1]) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': break;
                default: return fail(at(p + 1), "invalid escape");
            }
            if (plain) {
                if (out) *out += plain;
                p += 2;
                run = p;
                continue;
            }
            std::uint32_t cp = 0;
            // q then points past the six bytes of the escape.
            if (!parse_hex4(p + 2, cp)) return false;
            const unsigned char* q = p + 6;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (q >= end || q + 1 >= end) return fail(text_.size(), "EOF while parsing a string");
                if (q[0] != '\\' || q[1] != 'u') return fail(at(q), "lone leading surrogate in hex escape");
                std::uint32_t low = 0;
                if (!parse_hex4(q + 2, low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return fail(at(q), "lone leading surrogate in hex escape");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                q += 6;
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return fail(at(p), "invalid unicode code point");
            }
            // The code point is stored as UTF-8, so decoded text never holds surrogate halves.
            if (out) append_utf8(*out, cp);
            p = q;
            run = p;
            continue;
        }
        // Raw bytes below 0x20 must be escaped in JSON.
        if (c < 0x20) return fail(at(p), "control character (\\u0000-\\u001F) found while parsing a string");
        // What remains is a byte of 0x80 or above; the whole UTF-8 sequence is checked and
        // skipped, and a length of 0 is reported as an invalid code point at its first byte.
        const std::size_t n = utf8_sequence_length(p, static_cast<std::size_t>(end - p));
        if (n == 0) return fail(at(p), "invalid unicode code point");
        p += n;
    }
}

bool JsonReader::parse_key(std::string_view* key, std::string& scratch) {
    const std::size_t start = pos_;
    bool escaped = false;
    // The first pass only validates and notes whether an escape occurred, so an unescaped key
    // costs no copy.
    if (!parse_string(nullptr, &escaped)) return false;
    if (!key) return true;
    // Without escapes the key is the text between the quotes: a two-character key whose quote is
    // at offset 10 leaves pos_ at 14, giving text_.substr(11, 2).
    if (!escaped) {
        *key = text_.substr(start + 1, pos_ - start - 2);
        return true;
    }
    // Rare: decode the escapes into the scratch buffer, which keeps its capacity.
    scratch.clear();
    // Second pass over the same string, already validated, now decoding into scratch.
    pos_ = start;
    if (!parse_string(&scratch, nullptr)) return false;
    *key = scratch;
    return true;
}

// ---- numbers and literals -------------------------------------------------------

bool JsonReader::literal(std::string_view word) {
    // The first letter was checked through the caller's peek(), so matching starts at index 1;
    // "nul" at the end of the text fails with EOF, "nulk" with "expected ident" at the k. Bytes
    // after the word are left for the next token.
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (pos_ + i >= text_.size()) return fail(text_.size(), "EOF while parsing a value");
        if (text_[pos_ + i] != word[i]) return fail(pos_ + i, "expected ident");
    }
    pos_ += word.size();
    return true;
}

bool JsonReader::scan_number(NumberText& t) {
    const std::size_t size = text_.size();
    std::size_t p = pos_;
    // Only the extent and shape are recorded; pos_ moves only when the whole number is valid.
    t = NumberText{};
    t.begin = p;
    const auto digit_at = [&](std::size_t i) { return i < size && is_digit(text_[i]); };
    if (p < size && text_[p] == '-') {
        t.negative = true;
        ++p;
    }
    // A lone '-' or one before a non-digit fails at the byte after the sign.
    if (!digit_at(p)) return fail(p, "invalid number");
    if (text_[p] == '0') {
        ++p;
        // A leading zero may not be followed by another digit: "01" fails at the 1.
        if (digit_at(p)) return fail(p, "invalid number");
    } else {
        while (digit_at(p)) ++p;
    }
    if (p < size && text_[p] == '.') {
        // A fraction or exponent makes the number non-integer, so parse_number() reads it as a
        // double.
        t.integer = false;
        ++p;
        if (!digit_at(p)) return fail(p, "invalid number");
        while (digit_at(p)) ++p;
    }
    if (p < size && (text_[p] == 'e' || text_[p] == 'E')) {
        t.integer = false;
        ++p;
        if (p < size && (text_[p] == '+' || text_[p] == '-')) ++p;
        // The exponent needs at least one digit after its optional sign.
        if (!digit_at(p)) return fail(p, "invalid number");
        while (digit_at(p)) ++p;
    }
    t.end = p;
    pos_ = p;
    return true;
}

bool JsonReader::to_double(const NumberText& t, double& out) {
    const char* first = text_.data() + t.begin;
    const char* last = text_.data() + t.end;
    const auto r = std::from_chars(first, last, out);
    // The text was already checked by scan_number(), so from_chars fails here only when the value
    // lies outside the double range.
    if (r.ec == std::errc()) return true;
    // Out of range: tell overflow from underflow by the position of the first
    // significant digit relative to the decimal point, plus the exponent.
    const char* p = first + (t.negative ? 1 : 0);
    // magnitude approximates the decimal exponent of the first significant digit: the count of
    // integer digits, or minus the zeros after "0." (e.g. "0.001" gives -2).
    long magnitude = 0;
    if (*p != '0') {
        while (p < last && is_digit(*p)) {
            ++magnitude;
            ++p;
        }
    } else {
        ++p;
        if (p < last && *p == '.') {
            ++p;
            while (p < last && *p == '0') {
                --magnitude;
                ++p;
            }
        }
    }
    while (p < last && *p != 'e' && *p != 'E') ++p;
    if (p < last) {
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        long exponent = 0;
        for (; p < last; ++p) {
            // Exponent digits beyond 1,000,000 are ignored, which keeps the long from overflowing
            // while still deciding the sign of magnitude.
            if (exponent < 1'000'000) exponent = exponent * 10 + (*p - '0');
        }
        magnitude += negative ? -exponent : exponent;
    }
    // A positive magnitude means too large: "1e400" gives 1 + 400 = 401 and fails at the number's
    // start; otherwise it is an underflow read as a zero with the number's sign, so "-1e-400"
    // gives -0.0.
    if (magnitude > 0) return fail(t.begin, "number out of range");
    out = t.negative ? -0.0 : 0.0;
    return true;
}

bool JsonReader::parse_number(Number& n) {
    NumberText t;
    if (!scan_number(t)) return false;
    // Integers are accumulated exactly in 64 bits before any double is involved.
    if (t.integer) {
        const char* p = text_.data() + t.begin + (t.negative ? 1 : 0);
        const char* last = text_.data() + t.end;
        std::uint64_t value = 0;
        bool overflow = false;
        for (; p < last; ++p) {
            const auto d = static_cast<std::uint64_t>(*p - '0');
            // Stops before value * 10 + d would exceed the uint64_t maximum; such an integer falls
            // through to the float form.
            if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                overflow = true;
                break;
            }
            value = value * 10 + d;
        }
        if (!overflow) {
            if (!t.negative) {
                n.form = NumberForm::Positive;
                n.positive = value;
                return true;
            }
            // Negative zero is a float, as the integer forms have no sign of zero.
            if (value != 0 && value <= (std::uint64_t{1} << 63)) {
                n.form = NumberForm::Negative;
                // Negating in unsigned arithmetic and converting yields the int64_t value,
                // including the minimum for a magnitude of 2^63.
                n.negative = static_cast<std::int64_t>(0 - value);
                return true;
            }
        }
    }
    // Fractions, exponents, "-0" and integers too large for 64 bits all end here as doubles, and
    // the read fails if to_double() finds the number too large.
    n.form = NumberForm::Float;
    return to_double(t, n.real);
}

}  // namespace plume
