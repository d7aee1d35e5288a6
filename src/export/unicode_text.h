#pragma once
// The few Unicode rules the export's text needs: decoding UTF-8 to scalar
// values, and white space as the Unicode White_Space property defines it.

#include <string>
#include <string_view>
#include <vector>

namespace plume {

// The scalar values of a UTF-8 text; each malformed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

bool is_white_space(char32_t c);

// The text without its leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

// The words of a text: the pieces between runs of white space, none empty.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace plume
