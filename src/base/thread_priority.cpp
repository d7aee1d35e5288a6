#include "base/thread_priority.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <thread>

namespace plume {

// Ten steps below normal: about a tenth of a core's share against a normal thread
// that wants it, and all of any core nobody else wants.
constexpr int kBackgroundNice = 10;

void run_this_thread_in_background() {
#if defined(__linux__)
    // On Linux the "process" of setpriority may be one thread's id, and the change
    // is that thread's alone.
    const id_t thread = id_t(gettid());
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current < kBackgroundNice) setpriority(PRIO_PROCESS, thread, kBackgroundNice);
#endif
}

unsigned usable_cores() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return unsigned(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned background_cores() {
    const unsigned cores = usable_cores();
    return cores > 1 ? cores - 1 : 1;
}

}  // namespace plume
