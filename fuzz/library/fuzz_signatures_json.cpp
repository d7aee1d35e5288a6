// The reader of signatures.json over arbitrary text: an error or a cache, never a
// crash; a cache it accepts must survive writing and reading again unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/signature_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    plume::Result<plume::SignatureCache> cache = plume::deserialize_signatures(text);
    if (!cache.ok()) return 0;
    plume::Result<plume::SignatureCache> again = plume::deserialize_signatures(plume::serialize_signatures(*cache));
    if (!again.ok() || !(*again == *cache)) __builtin_trap();
    return 0;
}
