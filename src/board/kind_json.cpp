#include "board/board_json.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/json_record.h"

namespace plume {

// A kind is written as an object with "type" first. It is read either as an object
// in which "type" may stand anywhere, or as an array whose first element is the type;
// everything inside it is read in full (nesting counted, numbers range-checked), even
// what the variant ignores.

namespace {

// A colour of a palette: exactly three u8 values. It is read as part of a kind, so
// surplus components are an invalid length counting the whole array.
bool read_color(JsonReader& r, Rgb& color) {
    constexpr std::string_view kExpected = "an array of length 3";
    if (!r.enter_array(kExpected)) return false;
    std::uint8_t* parts[3] = {&color.r, &color.g, &color.b};
    std::size_t count = 0;
    for (; count < 3; ++count) {
        if (!r.next_element()) {
            if (!r.ok()) return false;
            return r.fail_invalid_length(r.close_offset(), count, kExpected);
        }
        if (!r.read_u8(*parts[count])) return false;
    }
    std::size_t surplus_at = 0;
    while (r.next_element()) {
        if (count == 3) surplus_at = r.offset();
        ++count;
        if (!r.skip_value_strict()) return false;
    }
    if (!r.ok()) return false;
    if (count > 3) return r.fail_invalid_length(surplus_at, count, "3 elements in sequence");
    return true;
}

constexpr std::string_view kKindExpected = "internally tagged enum Kind";

constexpr JsonRecord<kind::Image, 0> kImageRecord{
    "struct variant Kind::Image", "struct variant Kind::Image with 0 elements", {}};

constexpr JsonRecord<kind::Palette, 1> kPaletteRecord{
    "struct variant Kind::Palette", "struct variant Kind::Palette with 1 element", {{
        {"colors", [](JsonReader& r, kind::Palette& p) {
             return read_sequence(r, [&](JsonReader& rr) {
                 p.colors.emplace_back();
                 return read_color(rr, p.colors.back());
             });
         }, true},
    }}};

constexpr JsonRecord<kind::Note, 2> kNoteRecord{
    "struct variant Kind::Note", "struct variant Kind::Note with 2 elements", {{
        {"text", [](JsonReader& r, kind::Note& n) { return r.read_string(n.text); }, true},
        {"color", [](JsonReader& r, kind::Note& n) { return r.read_u8(n.color); }, false},
    }}};

constexpr JsonRecord<kind::Frame, 1> kFrameRecord{
    "struct variant Kind::Frame", "struct variant Kind::Frame with 1 element", {{
        {"title", [](JsonReader& r, kind::Frame& f) { return r.read_string(f.title); }, true},
    }}};

// The "type" value: a string naming a variant, as its index in Kind.
bool read_kind_type(JsonReader& r, std::size_t& variant) {
    const std::size_t at = r.offset();
    std::string_view name;
    if (!r.read_name(name, "variant identifier")) return false;
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (kKindNames[i] == name) {
            variant = i;
            return true;
        }
    }
    return r.fail_unknown_variant(at, name, kKindNames);
}

// The variant's fields after the "type" element of the array form, up to and
// including ']'. Surplus elements are an invalid length counting every field element.
template <typename T, std::size_t N>
bool read_variant_elements(JsonReader& r, const JsonRecord<T, N>& record, T& out) {
    std::size_t given = 0;
    for (; given < N; ++given) {
        if (!r.next_element()) {
            if (!r.ok()) return false;
            for (std::size_t j = given; j < N; ++j) {
                if (record.fields[j].required) {
                    return r.fail_invalid_length(r.close_offset(), given, record.expected_length);
                }
            }
            return true;
        }
        if (!record.fields[given].read(r, out)) return false;
    }
    std::size_t surplus_at = 0;
    std::size_t count = given;
    while (r.next_element()) {
        if (count == given) surplus_at = r.offset();
        ++count;
        if (!r.skip_value_strict()) return false;
    }
    if (!r.ok()) return false;
    if (count > given) {
        const std::string expected =
            N == 1 ? std::string("1 element in sequence") : std::to_string(N) + " elements in sequence";
        return r.fail_invalid_length(surplus_at, count, expected);
    }
    return true;
}

template <typename T, std::size_t N>
bool read_variant(JsonReader& r, const JsonRecord<T, N>& record, bool array_form, Kind& out) {
    T value{};
    const bool read = array_form ? read_variant_elements(r, record, value) : read_record(r, record, value);
    if (!read) return false;
    out = std::move(value);
    return true;
}

bool read_kind_variant(JsonReader& r, std::size_t variant, bool array_form, Kind& out) {
    switch (variant) {
        case 0: return read_variant(r, kImageRecord, array_form, out);
        case 1: return read_variant(r, kPaletteRecord, array_form, out);
        case 2: return read_variant(r, kNoteRecord, array_form, out);
        default: return read_variant(r, kFrameRecord, array_form, out);
    }
}

// The object form lets "type" stand anywhere, so the object is read twice: first in
// full (every member validated, nesting counted, "type" found), then from its start
// as the variant's record, which skips "type" like any key it does not know.
bool read_kind_object(JsonReader& r, Kind& out) {
    const std::size_t start = r.offset();
    const std::size_t depth = r.depth();
    if (!r.enter_object(kKindExpected)) return false;
    constexpr std::size_t kNone = kKindNames.size();
    std::size_t variant = kNone;
    std::string_view key;
    while (r.next_member(key)) {
        if (key == "type") {
            if (variant != kNone) return r.fail(r.key_offset(), "duplicate field `type`");
            if (!read_kind_type(r, variant)) return false;
        } else if (!r.skip_value_strict()) {
            return false;
        }
    }
    if (!r.ok()) return false;
    if (variant == kNone) return r.fail(r.close_offset(), "missing field `type`");
    if (variant == 0) {
        out = kind::Image{};  // an image has no fields and ignores every other member
        return true;
    }
    r.rewind(start, depth);
    return read_kind_variant(r, variant, false, out);
}

bool read_kind_array(JsonReader& r, Kind& out) {
    if (!r.enter_array(kKindExpected)) return false;
    if (!r.next_element()) {
        if (!r.ok()) return false;
        return r.fail(r.close_offset(), "missing field `type`");
    }
    std::size_t variant = 0;
    if (!read_kind_type(r, variant)) return false;
    return read_kind_variant(r, variant, true, out);
}

}  // namespace

void write_kind(JsonWriter& w, const Kind& kind) {
    w.begin_object();
    w.key("type");
    w.value_string(kKindNames[kind.index()]);
    if (const auto* palette = std::get_if<kind::Palette>(&kind)) {
        w.key("colors");
        w.begin_array();
        for (const Rgb& c : palette->colors) {
            w.begin_array();
            w.value_uint(c.r);
            w.value_uint(c.g);
            w.value_uint(c.b);
            w.end_array();
        }
        w.end_array();
    } else if (const auto* note = std::get_if<kind::Note>(&kind)) {
        w.key("text");
        w.value_string(note->text);
        w.key("color");
        w.value_uint(note->color);
    } else if (const auto* frame = std::get_if<kind::Frame>(&kind)) {
        w.key("title");
        w.value_string(frame->title);
    }
    w.end_object();
}

bool read_kind(JsonReader& r, Kind& out) {
    const int c = r.peek();
    if (c == '{') return read_kind_object(r, out);
    if (c == '[') return read_kind_array(r, out);
    return r.fail_invalid_type(kKindExpected);
}

}  // namespace plume
