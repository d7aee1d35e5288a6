#pragma once
// The JSON text of the files this program stores (board.json, recent.json,
// signatures.json). The pretty layout puts every member and element on its own line,
// indented by two spaces per level, with "\n" line breaks; the compact layout has no
// white space at all. Neither layout writes anything after the top-level value.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace plume {

enum class JsonLayout { Pretty, Compact };

// Appends a 32-bit float in its shortest round-trip form: "1.0", "47.4", "0.000001",
// "1e+13", "1.5e-7", "-0.0". The file cannot carry non-finite values, so a NaN is
// written as 0.0 and an infinity as the largest finite float of its sign.
void append_json_f32(std::string& out, float value);
// The same layout for a finite double (how the reader describes a number it found).
void append_json_f64(std::string& out, double value);
// Appends the text as a JSON string with its quotation marks. The text must be valid
// UTF-8; only '"', '\\' and U+0000 to U+001F are escaped.
void append_json_string(std::string& out, std::string_view text);
// The same escapes without the quotation marks.
void append_json_escaped(std::string& out, std::string_view text);

// Folder paths are written as the text of their native bytes, which must be valid
// UTF-8; a file holding any other path fails to be written with this text.
inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";
bool is_utf8_path(const std::filesystem::path& path);

// A streaming writer into one string. The caller keeps the structure well formed: a
// key before each value in an object, matching begin and end calls.
//
// The writer formats straight into the string's own buffer, which it grows ahead of
// the text; the string holds exactly the text written so far (after what it held
// before) once flush() is called or the writer is destroyed. Until then it may hold
// unspecified bytes after the text.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out, JsonLayout layout = JsonLayout::Pretty);
    ~JsonWriter() { flush(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // The key of the next object member; the value call that follows completes it.
    void key(std::string_view name);

    void value_null();
    void value_bool(bool value);
    void value_uint(std::uint64_t value);
    void value_f32(float value);
    void value_string(std::string_view text);

    // Trims the string to the text written so far; writing may go on afterwards.
    void flush();

private:
    // Makes room for the separator and a token of at most `token` bytes, writes the
    // separator (comma, line break, indentation) and returns where the token goes.
    char* begin_token(std::size_t token);
    void reserve(std::size_t bytes);
    void open(char bracket);
    void close(char bracket);
    void write_string(std::string_view text, bool as_key);

    std::string& out_;
    char* cur_ = nullptr;  // end of the text inside out_'s buffer
    char* end_ = nullptr;  // end of out_'s buffer
    bool pretty_;
    std::size_t depth_ = 0;
    bool first_ = true;       // nothing written yet inside the innermost open container
    bool after_key_ = false;  // a key was written and its value is next
};

}  // namespace plume
