#pragma once
// Strict UTF-8 validation, shared by the JSON writer (folder paths) and the JSON
// reader (string contents). Strict means: no overlong forms, no surrogates
// (U+D800 to U+DFFF) and nothing above U+10FFFF.

#include <cstddef>
#include <string_view>

namespace plume {

// The length (2 to 4) of the valid multi-byte sequence that starts at p, given that
// `available` bytes can be read from p; 0 when the bytes there are not a valid
// sequence or it is cut off. The caller handles ASCII bytes itself.
std::size_t utf8_sequence_length(const unsigned char* p, std::size_t available);

bool is_valid_utf8(std::string_view bytes);

}  // namespace plume
