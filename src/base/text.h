#pragma once
// The program's one text module: strict UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), white space as the Unicode White_Space property defines
// it, and ICU's full Unicode lower-case mapping.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plume {

// The length (2 to 4) of the valid multi-byte sequence that starts at p, given that
// `available` bytes can be read from p; 0 when the bytes there are not a valid
// sequence or it is cut off. The caller handles ASCII bytes itself.
std::size_t utf8_sequence_length(const unsigned char* p, std::size_t available);

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 bytes of `c`; a value beyond U+10FFFF appends nothing.
void append_utf8(std::string& out, char32_t c);

// The text with each malformed UTF-8 sequence replaced by U+FFFD, for showing
// names that may not be UTF-8 (file names, say).
std::string lossy_utf8(std::string_view bytes);

// The scalar values of a UTF-8 text; each malformed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

bool is_white_space(char32_t c);

// The text without its leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

// The words of a text: the pieces between runs of white space, none empty.
std::vector<std::string_view> split_words(std::string_view text);

// The text with the full Unicode lower-case mapping applied, without language rules
// ("İ" becomes "i̇", two scalars); malformed UTF-8 comes back as U+FFFD.
std::string lower_case_text(std::string_view text);

}  // namespace plume
