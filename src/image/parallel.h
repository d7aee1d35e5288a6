#pragma once
// Splitting independent pixel work over the cores. The work is cut into
// contiguous ranges, one per worker, and every unit is computed exactly as the
// single-threaded loop would compute it, so the result does not depend on the
// number of workers.
//
// The ranges run on one set of threads kept for the life of the process:
// starting a thread costs more than many of the passes it would run.

#include <algorithm>
#include <cstddef>

#include "base/thread_priority.h"

namespace plume {

// Every core this process may run on (at least 1, at most 16).
inline unsigned all_cores() { return std::clamp(usable_cores(), 1u, 16u); }

// How many of `workers` are worth starting for `count` units when each should get
// at least `grain` of them.
inline unsigned useful_workers(std::size_t count, std::size_t grain, unsigned workers) {
    const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(1, grain));
    return unsigned(std::clamp<std::size_t>(workers, 1, most));
}

// Calls part(context, i) for every i in [0, parts), spread over the shared
// threads and the calling thread, and returns when all have returned. The caller
// takes parts itself too, so a call never waits for a free thread, and a part may
// itself split its work. An exception from a part is thrown here once every part
// has finished.
void run_parts(std::size_t parts, void (*part)(void* context, std::size_t index), void* context);

// Calls fn(begin, end) for contiguous ranges covering [0, count), at most `workers`
// of them at once.
template <typename Fn>
void parallel_ranges(std::size_t count, unsigned workers, Fn&& fn) {
    if (count == 0) return;
    workers = unsigned(std::clamp<std::size_t>(workers, 1, count));
    if (workers == 1) {
        fn(std::size_t(0), count);
        return;
    }
    struct Split {
        std::size_t count;
        unsigned workers;
        Fn& fn;
    } split{count, workers, fn};
    run_parts(workers, [](void* context, std::size_t i) {
        Split& s = *static_cast<Split*>(context);
        s.fn(s.count * i / s.workers, s.count * (i + 1) / s.workers);
    }, &split);
}

}  // namespace plume
