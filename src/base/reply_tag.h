#pragma once
#include <cstdint>

namespace plume {

// Carried by palette and library-scan replies: a reply whose generation is not
// the current board generation is stale and dropped.
struct ReplyTag {
    std::uint64_t generation = 0;  // board generation when the job was requested
    std::uint64_t item = 0;        // id of the item the job works for
    bool operator==(const ReplyTag&) const = default;
};

}  // namespace plume
