#pragma once
// Splitting independent pixel work over the cores. The work is cut into
// contiguous ranges, one per worker, and every unit is computed exactly as the
// single-threaded loop would compute it, so the result does not depend on the
// number of workers.

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace plume {

// Every core the system reports (at least 1, at most 16).
inline unsigned all_cores() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, 16u);
}

// How many of `workers` are worth starting for `count` units when each should get
// at least `grain` of them.
inline unsigned useful_workers(std::size_t count, std::size_t grain, unsigned workers) {
    const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(1, grain));
    return unsigned(std::clamp<std::size_t>(workers, 1, most));
}

// Calls fn(begin, end) for contiguous ranges covering [0, count), at most `workers`
// of them at once; the calling thread takes the first range. When a thread cannot
// be started its range runs on the calling thread.
template <typename Fn>
void parallel_ranges(std::size_t count, unsigned workers, Fn&& fn) {
    if (count == 0) return;
    workers = unsigned(std::clamp<std::size_t>(workers, 1, count));
    if (workers == 1) {
        fn(std::size_t(0), count);
        return;
    }
    const auto bound = [&](unsigned i) { return count * i / workers; };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (unsigned i = 1; i < workers; ++i) {
        const std::size_t begin = bound(i), end = bound(i + 1);
        try {
            threads.emplace_back([&fn, begin, end] { fn(begin, end); });
        } catch (const std::system_error&) {
            fn(begin, end);
        }
    }
    fn(std::size_t(0), bound(1));
    for (std::thread& t : threads) t.join();
}

}  // namespace plume
