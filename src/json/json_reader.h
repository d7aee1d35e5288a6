#pragma once
// A pull reader over the whole text of one JSON file, with the reading rules and
// error texts of the files this program stores. Every failure is one line of text
// ending in " at line {} column {}" (both counted from 1, columns in bytes). The
// first failure sticks: after it every call returns false and error() keeps it.
// Syntax errors point at the offending byte (or the end of the text for "EOF while
// ..."), type and value errors at the first byte of the value, a missing field or a
// short array at its closing bracket, a duplicate field at its second key.
//
// Containers read into records count towards a nesting limit of 127 levels, the
// top-level value being level 1. Values skipped under unknown keys have no limit
// (skip_value() keeps an explicit stack, never the call stack), except through
// skip_value_strict(), which is for values that must be read in full.
//
// Record-shaped reading (object and array forms, defaults, missing and duplicate
// fields) lives in board/json_record.h on top of this class.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plume {

class JsonReader {
public:
    static constexpr std::size_t kMaxDepth = 127;

    explicit JsonReader(std::string_view text) : text_(text) {}

    // ---- failure state ----------------------------------------------------------
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Records "{message} at line L column C" for the byte at `offset` (the end of
    // the text is a valid offset) unless a failure is already recorded. Returns false.
    bool fail(std::size_t offset, std::string_view message);
    // Fails at the start of the next token.
    bool fail_here(std::string_view message);
    // "invalid type: {found}, expected {expected}" describing the value that starts at
    // the next token. A syntax error in that value is reported instead.
    bool fail_invalid_type(std::string_view expected);
    bool fail_invalid_length(std::size_t offset, std::size_t count, std::string_view expected);
    // "unknown variant `{name}`, expected one of `A`, `B`, ..." with the name's control
    // characters, quotes and backslashes escaped as in JSON.
    bool fail_unknown_variant(std::size_t offset, std::string_view name,
                              std::span<const std::string_view> names);

    // ---- position ---------------------------------------------------------------
    // Skips white space; returns the next byte, or -1 at the end of the text.
    int peek();
    std::size_t offset() const { return pos_; }
    std::size_t depth() const { return depth_; }
    // Moves back to an offset read before, at the nesting depth it had then, to read
    // a value a second time. The text up to the current offset has been validated.
    void rewind(std::size_t offset, std::size_t depth);
    // After the top-level value: only white space may follow ("trailing characters").
    bool finish();

    // ---- containers -------------------------------------------------------------
    // Consumes '[' or '{'; anything else is an invalid-type error naming `expected`.
    bool enter_array(std::string_view expected);
    bool enter_object(std::string_view expected);
    // Advances to the next element of the innermost array: true when an element
    // follows (the reader is at its first byte), false at the closing ']' (consumed)
    // or on a failure; tell them apart with ok().
    bool next_element();
    // The same for an object: true with the member's key (escapes decoded; the view
    // is valid until the next key is read) and the reader at its value.
    bool next_member(std::string_view& key);
    // Offset of the key returned by the last next_member().
    std::size_t key_offset() const { return key_offset_; }
    // Offset of the last closing bracket consumed.
    std::size_t close_offset() const { return close_offset_; }

    // ---- values -----------------------------------------------------------------
    // Each reads one value into `out`, or fails with the expected part given.
    bool read_bool(bool& out);                                          // "a boolean"
    bool read_u8(std::uint8_t& out);                                    // "u8"
    bool read_u64(std::uint64_t& out);                                  // "u64"
    // Any number, rounded to the nearest float; beyond the float range it becomes the
    // largest finite float of its sign, so what is read is always finite.
    bool read_f32(float& out);                                          // "f32"
    bool read_string(std::string& out, std::string_view expected = "a string");
    bool read_path(std::filesystem::path& out);                         // "path string"
    // A string read as a name (enum value, variant); the view is valid until the next
    // name is read.
    bool read_name(std::string_view& out, std::string_view expected);
    // True when the next value is null (it is not consumed).
    bool at_null() { return peek() == 'n'; }
    bool read_null();
    // An enum value: a string naming one of `names`, or {"Name": null}. Any other value
    // is "expected value".
    bool read_enum_index(std::span<const std::string_view> names, std::size_t& index);
    // Exactly out.size() numbers read as f32: fewer is an invalid-length error, more
    // is "trailing characters"; expected "an array of length N".
    bool read_f32_array(std::span<float> out);

    // Skips one well-formed value of any depth. Numbers are checked for their form
    // only.
    bool skip_value();
    // Skips one value that counts as read in full: containers count towards the
    // nesting limit and numbers must fit a double.
    bool skip_value_strict();

private:
    enum class NumberForm { Positive, Negative, Float };
    struct Number {
        NumberForm form = NumberForm::Positive;
        std::uint64_t positive = 0;
        std::int64_t negative = 0;
        double real = 0.0;
    };
    struct NumberText {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool integer = true;
        bool negative = false;
    };

    bool enter(bool limited);  // consumes the bracket at pos_
    void leave();
    bool literal(std::string_view word);
    bool scan_number(NumberText& out);
    bool parse_number(Number& out);
    bool to_double(const NumberText& t, double& out);
    bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
    // Consumes a string, validating it; appends its decoded text to `out` when given
    // and tells through `escaped` whether it held an escape.
    bool parse_string(std::string* out, bool* escaped = nullptr);
    bool parse_hex4(const unsigned char* p, std::uint32_t& value);
    // A string as a view: into the text when it holds no escape, else into scratch.
    bool parse_key(std::string_view* key, std::string& scratch);
    bool next_member_impl(std::string_view* key);
    bool skip(bool strict);
    bool skip_scalar(bool strict);
    void describe_number(std::string& out, const Number& n);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    bool first_ = true;  // no element or member yet in the innermost open container
    std::size_t key_offset_ = 0;
    std::size_t close_offset_ = 0;
    std::string error_;
    std::string key_scratch_;
    std::string name_scratch_;
    std::vector<char> skip_stack_;  // '[' or '{' per level open in skip()
};

}  // namespace plume
