/*
 * Turns a SignatureCache into signatures.json text and back. serialize_signatures writes one
 * compact object, and write_signature gives each image an object with a values array and a palette
 * array; each palette entry is a two-element array of an [r,g,b] array and a share.
 * deserialize_signatures walks the top-level object and reads each member through read_record with
 * kSignatureRecord. That record's field readers append to the signature's values and palette, and
 * the fixed-size colour and entry arrays go through read_fixed_array.
 */
#include "library/signature_json.h"

#include "json/json_reader.h"
#include "json/json_record.h"
#include "json/json_writer.h"

namespace plume {

namespace {

void write_signature(JsonWriter& w, const Signature& signature) {
    w.begin_object();
    w.key("values");
    w.begin_array();
    // Every stored value is written, whatever the count; only the updater enforces 64.
    for (std::uint8_t v : signature.values) w.value_uint(v);
    w.end_array();
    w.key("palette");
    w.begin_array();
    for (const PaletteEntry& entry : signature.palette) {
        w.begin_array();
        w.begin_array();
        w.value_uint(entry.color.r);
        w.value_uint(entry.color.g);
        w.value_uint(entry.color.b);
        w.end_array();
        w.value_f32(entry.share);
        w.end_array();
    }
    w.end_array();
    w.end_object();
}

// An array of exactly `count` elements, each read by `element(r, index)`: fewer is
// an invalid length, more "trailing characters".
template <typename F>
bool read_fixed_array(JsonReader& r, std::size_t count, std::string_view expected, F&& element) {
    // A false from next_element on a reader still without error means the array closed early. For
    // example, [1,2] read as a colour fails as an invalid length with 2 elements read, reported at
    // the closing bracket.
    if (!r.enter_array(expected)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!r.next_element()) {
            if (!r.ok()) return false;
            return r.fail_invalid_length(r.close_offset(), i, expected);
        }
        if (!element(r, i)) return false;
    }
    // Elements beyond `count` are refused, not skipped: [1,2,3,4] as a colour fails at the fourth
    // element.
    if (r.next_element()) return r.fail_here("trailing characters");
    return r.ok();
}

bool read_color(JsonReader& r, Rgb& out) {
    return read_fixed_array(r, 3, "an array of length 3", [&](JsonReader& rr, std::size_t i) {
        // Indexes 0, 1 and 2 fill r, g and b in that order.
        return rr.read_u8(i == 0 ? out.r : i == 1 ? out.g : out.b);
    });
}

bool read_palette_entry(JsonReader& r, PaletteEntry& out) {
    return read_fixed_array(r, 2, "a tuple of size 2", [&](JsonReader& rr, std::size_t i) {
        // Element 0 is the nested colour array, element 1 the share.
        return i == 0 ? read_color(rr, out.color) : rr.read_f32(out.share);
    });
}

bool read_values(JsonReader& r, Signature& out) {
    // Any number of values is accepted here; load_or_update_signatures drops signatures whose
    // count is not 64.
    return read_sequence(r, [&](JsonReader& rr) {
        std::uint8_t v = 0;
        if (!rr.read_u8(v)) return false;
        out.values.push_back(v);
        return true;
    });
}

bool read_palette(JsonReader& r, Signature& out) {
    return read_sequence(r, [&](JsonReader& rr) {
        PaletteEntry entry;
        if (!read_palette_entry(rr, entry)) return false;
        out.palette.push_back(entry);
        return true;
    });
}

constexpr JsonRecord<Signature, 2> kSignatureRecord{
    "struct Signature", "struct Signature with 2 elements", {{
        {"values", read_values, true},
        {"palette", read_palette, true},
    }}};

}  // namespace

std::string serialize_signatures(const SignatureCache& cache) {
    std::string text;
    JsonWriter w(text, JsonLayout::Compact);
    w.begin_object();
    for (const auto& [name, signature] : cache) {
        w.key(name);
        write_signature(w, signature);
    }
    w.end_object();
    // The flush comes before the return so all written text is in `text`.
    w.flush();
    return text;
}

Result<SignatureCache> deserialize_signatures(std::string_view text) {
    JsonReader r(text);
    SignatureCache cache;
    if (r.enter_object("a map")) {
        std::string_view key;
        while (r.next_member(key)) {
            std::string name(key);
            Signature signature;
            // A failed record leaves the reader in error, so the break leads to the error return
            // below rather than a partial cache.
            if (!read_record(r, kSignatureRecord, signature)) break;
            cache.insert_or_assign(std::move(name), std::move(signature));  // a repeated name: last wins
        }
        if (r.ok()) r.finish();
    }
    // A fault anywhere, even after many good members, discards every entry read so far.
    if (!r.ok()) return Error{r.error()};
    return cache;
}

}  // namespace plume
