#pragma once
// Replies as the jobs deliver them, for tests that stand in for a job.

#include <cstdint>
#include <utility>

#include "app/jobs/background_job.h"
#include "base/reply_tag.h"

namespace plume::testing {

// A reply of a job started at `generation`.
template <typename T>
JobReply<T> job_reply(T value, std::uint64_t generation = 0) {
    return JobReply<T>{generation, std::move(value)};
}

// A tagged reply travels with its tag's generation.
template <typename T>
JobReply<std::pair<ReplyTag, T>> job_reply(std::pair<ReplyTag, T> value) {
    const std::uint64_t generation = value.first.generation;
    return JobReply<std::pair<ReplyTag, T>>{generation, std::move(value)};
}

}  // namespace plume::testing
