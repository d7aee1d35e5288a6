#pragma once
// signatures.json: one SignatureCache as compact JSON, one member per image,
//   {"<file>":{"values":[64 integers],"palette":[[[r,g,b],share],...]},...}
// Reading follows the rules of the board files: a signature may also be the array
// [values, palette]; a repeated image name keeps its last value; a repeated field
// inside a signature, or any other fault, refuses the whole text.

#include <string>
#include <string_view>

#include "base/result.h"
#include "library/signature.h"

namespace plume {

// Members follow the map's iteration order; an empty cache is "{}".
std::string serialize_signatures(const SignatureCache& cache);
// The cache, or the reader's error text (which the program never shows).
Result<SignatureCache> deserialize_signatures(std::string_view text);

}  // namespace plume
