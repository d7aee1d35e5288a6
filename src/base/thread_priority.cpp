#include "base/thread_priority.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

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

}  // namespace plume
