#include "base/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace plume {
namespace {

// The CPUs the calling thread may run on, lowest first.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

struct CoresSeen {
    unsigned usable = 0;
    unsigned background = 0;
};

// What the counts are on a thread confined to the first `count` of this thread's CPUs,
// as taskset or a container's cpuset confines a whole process.
CoresSeen on_a_thread_confined_to(std::size_t count) {
    const std::vector<int> cpus = allowed_cpus();
    CoresSeen seen;
    std::thread confined([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < count && i < cpus.size(); ++i) CPU_SET(cpus[i], &set);
        if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) return;
        seen = {usable_cores(), background_cores()};
    });
    confined.join();
    return seen;
}

TEST(UsableCores, CountsTheCoresTheThreadMayRunOnAndLeavesOneForTheWindow) {
    const std::size_t available = allowed_cpus().size();
    EXPECT_EQ(usable_cores(), available);
    struct Case {
        std::size_t cores;
        unsigned background;
    };
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{available, unsigned(available > 1 ? available - 1 : 1)}}) {
        if (c.cores > available) continue;  // the machine has fewer: nothing to confine to
        const CoresSeen seen = on_a_thread_confined_to(c.cores);
        EXPECT_EQ(seen.usable, c.cores) << "confined to " << c.cores;
        EXPECT_EQ(seen.background, c.background) << "confined to " << c.cores;
    }
}

TEST(RunThisThreadInBackground, LowersOnlyTheCallingThread) {
    const int before = getpriority(PRIO_PROCESS, id_t(gettid()));
    int lowered = 0;
    std::thread background([&] {
        run_this_thread_in_background();
        lowered = getpriority(PRIO_PROCESS, id_t(gettid()));
    });
    background.join();
    EXPECT_GT(lowered, 0) << "the thread kept its priority";
    EXPECT_GE(lowered, before);
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), before);
}

}  // namespace
}  // namespace plume
