#pragma once
// Reading records declared as a table of fields. A record is accepted as an object
// (members in any order, unknown keys skipped with their whole value, a field given
// twice refused when its second key is met, the first missing required field in
// declared order refused at the closing brace, every other missing field left at
// the value `out` already holds) or as an array of its field values in declared
// order (trailing fields with defaults may be left out; surplus elements are
// "trailing characters").
//
//   constexpr JsonRecord<View, 2> kView{"struct View", "struct View with 2 elements", {{
//       {"offset", [](JsonReader& r, View& v) { ... }, true},
//       {"zoom", [](JsonReader& r, View& v) { return r.read_f32(v.zoom); }, true},
//   }}};
//   View view;                          // defaults for fields that are left out
//   if (!read_record(reader, kView, view)) ... reader.error()

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_reader.h"

namespace plume {

template <typename T>
struct JsonField {
    std::string_view name;
    bool (*read)(JsonReader&, T&);
    bool required = false;
};

template <typename T, std::size_t N>
struct JsonRecord {
    static_assert(N <= 32, "fields are tracked in a 32-bit mask");
    std::string_view expected;         // "struct Item": the expected part for a value of another type
    std::string_view expected_length;  // "struct Item with 15 elements": for a short array form
    std::array<JsonField<T>, N> fields;
};

namespace json_detail {

// Fields usually come in declared order, so the search starts after the last match.
template <typename T, std::size_t N>
std::size_t find_field(const JsonRecord<T, N>& record, std::string_view key, std::size_t hint) {
    for (std::size_t k = 0; k < N; ++k) {
        std::size_t i = hint + k;
        if (i >= N) i -= N;
        if (record.fields[i].name == key) return i;
    }
    return N;
}

}  // namespace json_detail

// The members of an object the reader has just entered, up to and including '}'.
template <typename T, std::size_t N>
bool read_record_members(JsonReader& r, const JsonRecord<T, N>& record, T& out) {
    std::uint32_t seen = 0;
    std::size_t hint = 0;
    std::string_view key;
    while (r.next_member(key)) {
        const std::size_t i = json_detail::find_field(record, key, hint);
        if (i == N) {
            if (!r.skip_value()) return false;
            continue;
        }
        if (seen & (std::uint32_t{1} << i)) {
            return r.fail(r.key_offset(), "duplicate field `" + std::string(record.fields[i].name) + "`");
        }
        seen |= std::uint32_t{1} << i;
        hint = i + 1;
        if (!record.fields[i].read(r, out)) return false;
    }
    if (!r.ok()) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (record.fields[i].required && !(seen & (std::uint32_t{1} << i))) {
            return r.fail(r.close_offset(), "missing field `" + std::string(record.fields[i].name) + "`");
        }
    }
    return true;
}

// The elements of an array the reader has just entered, up to and including ']'.
template <typename T, std::size_t N>
bool read_record_elements(JsonReader& r, const JsonRecord<T, N>& record, T& out) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!r.next_element()) {
            if (!r.ok()) return false;
            for (std::size_t j = i; j < N; ++j) {
                if (record.fields[j].required) {
                    return r.fail_invalid_length(r.close_offset(), i, record.expected_length);
                }
            }
            return true;
        }
        if (!record.fields[i].read(r, out)) return false;
    }
    if (r.next_element()) return r.fail_here("trailing characters");
    return r.ok();
}

// A record in either form; any other value is "invalid type: ..., expected {record.expected}".
template <typename T, std::size_t N>
bool read_record(JsonReader& r, const JsonRecord<T, N>& record, T& out) {
    const int c = r.peek();
    if (c == '{') return r.enter_object(record.expected) && read_record_members(r, record, out);
    if (c == '[') return r.enter_array(record.expected) && read_record_elements(r, record, out);
    return r.fail_invalid_type(record.expected);
}

// A JSON array of any length ("a sequence"); `element(r)` reads each element.
template <typename F>
bool read_sequence(JsonReader& r, F&& element) {
    if (!r.enter_array("a sequence")) return false;
    while (r.next_element()) {
        if (!element(r)) return false;
    }
    return r.ok();
}

// Null (or, for the caller, a missing key) is absent; anything else is read by `read`.
template <typename T, typename F>
bool read_optional(JsonReader& r, std::optional<T>& out, F&& read) {
    if (r.at_null()) {
        out.reset();
        return r.read_null();
    }
    T value{};
    if (!read(r, value)) return false;
    out = std::move(value);
    return true;
}

// An enum stored by the names of its values, listed in the same order as `values`.
template <typename E, std::size_t N>
bool read_enum(JsonReader& r, const std::array<std::string_view, N>& names,
               const std::array<E, N>& values, E& out) {
    std::size_t index = 0;
    if (!r.read_enum_index(names, index)) return false;
    out = values[index];
    return true;
}

}  // namespace plume
