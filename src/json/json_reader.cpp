/*
 * Implements the reader's failure reporting, white-space handling, container walking, typed value
 * reads and value skipping on top of the token scanners parse_string, parse_number, scan_number
 * and literal. Every method works on the shared cursor pos_, the nesting count depth_ and the
 * first_ flag of the innermost open container, and reports trouble through fail(), which keeps
 * only the first message. A caller enters an array or object, then calls next_element() or
 * next_member() in a loop, reading or skipping each value before the next call. The call that
 * returns false at the closing bracket restores the parent's state through leave(). Type errors
 * re-scan the offending value so that the message can quote it.
 */
#include "json/json_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "json/json_writer.h"

namespace plume {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

void append_decimal(std::string& out, std::uint64_t value) {
    // 24 bytes hold the 20 digits of the largest uint64_t with room to spare, so to_chars cannot
    // run out of space and r.ptr is the end of the digits.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr);
}

}  // namespace

// ---- failure state --------------------------------------------------------------

bool JsonReader::fail(std::size_t offset, std::string_view message) {
    // Only the first failure is recorded; later calls leave error_ unchanged but still return
    // false, so every caller can simply return fail(...).
    if (!error_.empty()) return false;
    // Clamping lets EOF errors pass the end of the text as their offset.
    if (offset > text_.size()) offset = text_.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // 40 extra bytes cover the fixed words and two decimal numbers, so the appends below rarely
    // reallocate.
    error_.reserve(message.size() + 40);
    error_.append(message);
    error_ += " at line ";
    append_decimal(error_, line);
    error_ += " column ";
    append_decimal(error_, offset - line_start + 1);
    return false;
}

bool JsonReader::fail_here(std::string_view message) {
    // peek() skips white space first, so the column is that of the next token rather than the byte
    // after the previous one.
    peek();
    return fail(pos_, message);
}

bool JsonReader::fail_invalid_type(std::string_view expected) {
    const int c = peek();
    // Taken after peek() has skipped white space, so the error points at the first byte of the
    // value even though describing it below consumes that value.
    const std::size_t at = pos_;
    std::string found;
    switch (c) {
        case -1:
            return fail(pos_, "EOF while parsing a value");
        case 'n':
            // Each literal or scalar is scanned in full; a syntax error inside it, such as "nul"
            // at the end of the text, is what gets recorded, and this returns false at once.
            if (!literal("null")) return false;
            found = "null";
            break;
        case 't':
            if (!literal("true")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            if (!literal("false")) return false;
            found = "boolean `false`";
            break;
        case '"': {
            std::string s;
            // The string is decoded and written back as a JSON string, so the message quotes it on
            // one line.
            if (!parse_string(&s)) return false;
            found = "string ";
            append_json_string(found, s);
            break;
        }
        // Containers are named but not consumed; the reader stays on their opening bracket.
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default:
            // A number is described by its parsed form; one too large even for a double fails with
            // "number out of range" instead.
            if (c == '-' || is_digit(c)) {
                Number n;
                if (!parse_number(n)) return false;
                describe_number(found, n);
                break;
            }
            return fail(pos_, "expected value");
    }
    std::string message = "invalid type: ";
    message += found;
    message += ", expected ";
    message += expected;
    // Reported at the value's first byte; e.g. true where a u8 is wanted gives "invalid type:
    // boolean `true`, expected u8".
    return fail(at, message);
}

// Used for a short array: offset is its closing bracket and count the elements actually present.
bool JsonReader::fail_invalid_length(std::size_t offset, std::size_t count, std::string_view expected) {
    std::string message = "invalid length ";
    append_decimal(message, count);
    message += ", expected ";
    message += expected;
    return fail(offset, message);
}

bool JsonReader::fail_unknown_variant(std::size_t offset, std::string_view name,
                                      std::span<const std::string_view> names) {
    // The name comes from the file: escaped, so that the error stays one line.
    std::string message = "unknown variant `";
    append_json_escaped(message, name);
    message += "`, expected one of ";
    // The allowed names come from the program, not the file, so they are copied unescaped.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) message += ", ";
        message += '`';
        message += names[i];
        message += '`';
    }
    return fail(offset, message);
}

void JsonReader::describe_number(std::string& out, const Number& n) {
    switch (n.form) {
        case NumberForm::Positive:
            out += "integer `";
            append_decimal(out, n.positive);
            break;
        case NumberForm::Negative:
            out += "integer `-";
            // The magnitude is taken in unsigned arithmetic so that the most negative int64_t,
            // whose negation does not fit int64_t, still prints as 9223372036854775808.
            append_decimal(out, 0 - static_cast<std::uint64_t>(n.negative));
            break;
        case NumberForm::Float:
            out += "floating point `";
            append_json_f64(out, n.real);
            break;
    }
    out += '`';
}

// ---- position -------------------------------------------------------------------

int JsonReader::peek() {
    const std::size_t size = text_.size();
    // Only the four JSON white-space bytes are skipped; pos_ stays on the next token, so offset()
    // after peek() is that token's start.
    while (pos_ < size) {
        const char c = text_[pos_];
        // Returning the byte as unsigned char keeps bytes 0x80 and above positive and distinct
        // from the -1 that marks the end.
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++pos_;
    }
    return -1;
}

void JsonReader::rewind(std::size_t offset, std::size_t depth) {
    pos_ = offset;
    depth_ = depth;
    // With first_ false, the next next_element() or next_member() expects a comma or a closing
    // bracket rather than a first entry.
    first_ = false;
}

bool JsonReader::finish() {
    // An earlier failure is kept rather than replaced by "trailing characters".
    if (!ok()) return false;
    if (peek() >= 0) return fail(pos_, "trailing characters");
    return true;
}

// ---- containers -----------------------------------------------------------------

bool JsonReader::enter(bool limited) {
    const std::size_t at = pos_;
    ++pos_;
    ++depth_;
    // The level is counted before the check, so with kMaxDepth 127 the 128th nested bracket fails,
    // reported at that bracket; limited is false only for skip_value(), whose containers may nest
    // to any depth.
    if (limited && depth_ > kMaxDepth) return fail(at, "recursion limit exceeded");
    // The new container has no entries yet, so the first advance accepts its closing bracket at
    // once.
    first_ = true;
    return true;
}

void JsonReader::leave() {
    // Recorded before the bracket is consumed, so close_offset() names the bracket for
    // missing-field and short-array errors.
    close_offset_ = pos_;
    ++pos_;
    --depth_;
    // The container just left was a value inside its parent.
    first_ = false;
}

bool JsonReader::enter_array(std::string_view expected) {
    // When the next value is not an array, the type error describes it, consuming only what is
    // scanned for the message.
    if (peek() != '[') return fail_invalid_type(expected);
    return enter(true);
}

bool JsonReader::enter_object(std::string_view expected) {
    if (peek() != '{') return fail_invalid_type(expected);
    return enter(true);
}

bool JsonReader::next_element() {
    // Once a failure is recorded, any element loop ends at once.
    if (!ok()) return false;
    int c = peek();
    // First entry: ']' closes an empty array; any other byte is left for the value reader, which
    // reports it if it cannot start a value.
    if (first_) {
        if (c == ']') {
            leave();
            return false;
        }
        if (c < 0) return fail(pos_, "EOF while parsing a list");
        first_ = false;
        return true;
    }
    // After an entry a comma must be followed by another value: "[1,]" fails with "trailing comma"
    // at the ']'.
    if (c == ',') {
        ++pos_;
        c = peek();
        if (c == ']') return fail(pos_, "trailing comma");
        if (c < 0) return fail(pos_, "EOF while parsing a value");
        return true;
    }
    // leave() consumes the bracket, restores depth_ and marks the array as a finished value of its
    // parent.
    if (c == ']') {
        leave();
        return false;
    }
    if (c < 0) return fail(pos_, "EOF while parsing a list");
    return fail(pos_, "expected `,` or `]`");
}

// The public form always asks for the key; skip() passes nullptr so that keys are validated
// without building views.
bool JsonReader::next_member(std::string_view& key) { return next_member_impl(&key); }

bool JsonReader::next_member_impl(std::string_view* key) {
    if (!ok()) return false;
    int c = peek();
    if (first_) {
        if (c == '}') {
            leave();
            return false;
        }
        if (c < 0) return fail(pos_, "EOF while parsing an object");
    } else if (c == ',') {
        ++pos_;
        c = peek();
        if (c == '}') return fail(pos_, "trailing comma");
        if (c < 0) return fail(pos_, "EOF while parsing a value");
    } else if (c == '}') {
        leave();
        return false;
    } else if (c < 0) {
        return fail(pos_, "EOF while parsing an object");
    } else {
        return fail(pos_, "expected `,` or `}`");
    }
    // Keys must be strings; e.g. {1:2} fails at the 1.
    if (c != '"') return fail(pos_, "key must be a string");
    // Saved before the key is parsed, so errors about this member, such as an unknown variant, can
    // point at its key.
    key_offset_ = pos_;
    // key_scratch_ holds the decoded key when it has escapes, which is why the view lasts only
    // until the next key.
    if (!parse_key(key, key_scratch_)) return false;
    c = peek();
    if (c != ':') return fail(pos_, c < 0 ? "EOF while parsing an object" : "expected `:`");
    ++pos_;
    // Cleared so that the following call expects a comma or the closing brace.
    first_ = false;
    return true;
}

// ---- values ---------------------------------------------------------------------

bool JsonReader::read_bool(bool& out) {
    const int c = peek();
    if (c == 't') {
        // out is set before the literal is checked, so after a failure it holds the value that was
        // being read.
        out = true;
        return literal("true");
    }
    if (c == 'f') {
        out = false;
        return literal("false");
    }
    return fail_invalid_type("a boolean");
}

bool JsonReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
    const int c = peek();
    if (c != '-' && !is_digit(c)) return fail_invalid_type(expected);
    const std::size_t at = pos_;
    Number n;
    if (!parse_number(n)) return false;
    // Only the non-negative integer form within max is accepted.
    if (n.form == NumberForm::Positive && n.positive <= max) {
        out = n.positive;
        return true;
    }
    // A fraction or exponent is a wrong type, a negative or too large integer a wrong value: 300
    // read as u8 gives "invalid value: integer `300`, expected u8". Integers beyond uint64_t parse
    // as floats and so count as a wrong type too.
    std::string message = n.form == NumberForm::Float ? "invalid type: " : "invalid value: ";
    describe_number(message, n);
    message += ", expected ";
    message += expected;
    return fail(at, message);
}

bool JsonReader::read_u8(std::uint8_t& out) {
    std::uint64_t value = 0;
    if (!read_unsigned(value, 255, "u8")) return false;
    // value is at most 255 here, so the cast keeps it unchanged.
    out = static_cast<std::uint8_t>(value);
    return true;
}

bool JsonReader::read_u64(std::uint64_t& out) {
    return read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "u64");
}

bool JsonReader::read_f32(float& out) {
    const int c = peek();
    if (c != '-' && !is_digit(c)) return fail_invalid_type("f32");
    NumberText t;
    if (!scan_number(t)) return false;
    // The float is parsed straight from the number's text, so it is rounded once rather than
    // through a double.
    const auto r = std::from_chars(text_.data() + t.begin, text_.data() + t.end, out);
    if (r.ec == std::errc()) return true;
    // Beyond the float range (either way): go through the double, which also
    // refuses what is too large even for it.
    double value = 0.0;
    // Reached for values outside the float range; to_double() fails only when the number also
    // overflows a double, and an underflow comes back as a signed zero.
    if (!to_double(t, value)) return false;
    constexpr double kMax = std::numeric_limits<float>::max();
    // Example: 1e39 exceeds the float range but fits a double, so it becomes the largest finite
    // float, and -1e39 its negative.
    out = std::fabs(value) > kMax ? static_cast<float>(std::copysign(kMax, value)) : static_cast<float>(value);
    return true;
}

bool JsonReader::read_string(std::string& out, std::string_view expected) {
    if (peek() != '"') return fail_invalid_type(expected);
    // Cleared so that the decoded text replaces any earlier content.
    out.clear();
    return parse_string(&out, nullptr);
}

bool JsonReader::read_path(std::filesystem::path& out) {
    std::string text;
    if (!read_string(text, "path string")) return false;
    out = std::filesystem::path(std::move(text));
    return true;
}

bool JsonReader::read_name(std::string_view& out, std::string_view expected) {
    if (peek() != '"') return fail_invalid_type(expected);
    // name_scratch_ is separate from key_scratch_, so a name read while a member key's view is
    // still in use does not overwrite it.
    return parse_key(&out, name_scratch_);
}

bool JsonReader::read_null() {
    // Any value other than null gets a type error naming "unit".
    if (peek() != 'n') return fail_invalid_type("unit");
    return literal("null");
}

bool JsonReader::read_enum_index(std::span<const std::string_view> names, std::size_t& index) {
    // Linear search; names.size() stands for not found.
    const auto find = [&](std::string_view name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        return names.size();
    };
    const int c = peek();
    const std::size_t at = pos_;
    if (c == '"') {
        std::string_view name;
        // The empty expected text is never shown, as peek() has already seen the quote.
        if (!read_name(name, "")) return false;
        index = find(name);
        // Reported at the opening quote of the name.
        if (index == names.size()) return fail_unknown_variant(at, name, names);
        return true;
    }
    if (c == '{') {
        // {"Name": null}: the one-member form of a unit value.
        if (!enter(true)) return false;
        std::string_view key;
        // An empty object "{}" names nothing and is reported as "expected value" at its '}'.
        if (!next_member(key)) {
            if (!ok()) return false;
            return fail(close_offset_, "expected value");
        }
        index = find(key);
        if (index == names.size()) return fail_unknown_variant(key_offset_, key, names);
        // A non-null value under a known name is a type error against "unit".
        if (!at_null()) return fail_invalid_type("unit");
        if (!read_null()) return false;
        const int after = peek();
        // Exactly one member is allowed: a comma here means a second member, refused as "expected
        // value".
        if (after == '}') {
            leave();
            return true;
        }
        return fail(pos_, after < 0 ? "EOF while parsing an object" : "expected value");
    }
    if (c < 0) return fail(pos_, "EOF while parsing a value");
    return fail(pos_, "expected value");
}

bool JsonReader::read_f32_array(std::span<float> out) {
    // Built only when a message needs it; e.g. a span of 3 gives "an array of length 3".
    const auto expected = [&] { return "an array of length " + std::to_string(out.size()); };
    if (peek() != '[') return fail_invalid_type(expected());
    if (!enter(true)) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Too few elements: next_element() has consumed the ']' and the count so far is reported
        // there; [1,2] for three floats gives "invalid length 2, expected an array of length 3".
        if (!next_element()) {
            if (!ok()) return false;
            return fail_invalid_length(close_offset_, i, expected());
        }
        if (!read_f32(out[i])) return false;
    }
    // After out.size() elements the ']' must follow; an extra element is refused at its first
    // byte, and a syntax error found instead is kept, which ok() reflects.
    if (next_element()) return fail(pos_, "trailing characters");
    return ok();
}

// ---- skipping -------------------------------------------------------------------

bool JsonReader::skip_value() { return skip(false); }

bool JsonReader::skip_value_strict() { return skip(true); }

bool JsonReader::skip_scalar(bool strict) {
    const int c = peek();
    switch (c) {
        case '"':
            // Strings are validated but not stored.
            return parse_string(nullptr, nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        case -1:
            return fail(pos_, "EOF while parsing a value");
        default:
            break;
    }
    if (c == '-' || is_digit(c)) {
        // Strict skipping parses the number in full, so one too large for a double fails;
        // otherwise only its syntax is checked.
        if (strict) {
            Number n;
            return parse_number(n);
        }
        NumberText t;
        return scan_number(t);
    }
    return fail(pos_, "expected value");
}

bool JsonReader::skip(bool strict) {
    // The containers opened while skipping live on skip_stack_, never on the call
    // stack, so any depth is fine here.
    const std::size_t base = skip_stack_.size();
    // Only the levels above base belong to this call; each pass skips one scalar or opens one
    // container.
    for (;;) {
        const int c = peek();
        if (c == '[' || c == '{') {
            // In non-strict mode enter(false) never fails, so depth is unbounded; in strict mode
            // the nesting limit applies.
            if (!enter(strict)) break;
            skip_stack_.push_back(static_cast<char>(c));
        } else if (!skip_scalar(strict)) {
            break;
        }
        // Close every finished container, then stop at the next value or the end.
        for (;;) {
            // Back at the starting height: the requested value, with everything inside it, has
            // been skipped.
            if (skip_stack_.size() == base) return true;
            // The innermost open container decides how to advance; member keys are validated but
            // not kept.
            const bool more = skip_stack_.back() == '[' ? next_element() : next_member_impl(nullptr);
            // Another entry follows: go round to skip its value.
            if (more) break;
            if (!ok()) {
                skip_stack_.resize(base);
                return false;
            }
            // That container has closed, with its bracket consumed and depth_ restored; now check
            // whether its parent has more entries.
            skip_stack_.pop_back();
        }
    }
    // Reached on a failure while entering or scanning; the levels this call opened are dropped,
    // leaving the stack as it was on entry.
    skip_stack_.resize(base);
    return false;
}

}  // namespace plume
