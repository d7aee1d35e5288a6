#include "app/jobs/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace plume {
namespace {

// Every job runs once, each on a thread of its own and none on the requester's: the
// jobs below only finish when all of them run at the same time, so jobs run one after
// another (on the starter's thread, say) would never finish.
TEST(StartJob, EachJobRunsOnceOnAThreadOfItsOwnAtTheSameTimeAsTheOthers) {
    constexpr int kJobs = 24;
    auto together = std::make_shared<std::latch>(kJobs);
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto mutex = std::make_shared<std::mutex>();
    auto threads = std::make_shared<std::set<std::thread::id>>();
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_TRUE(start_job([=] {
            {
                std::lock_guard lock(*mutex);
                threads->insert(std::this_thread::get_id());
            }
            together->arrive_and_wait();
            ++*finished;
        }));
    }
    const testing::Waited done = testing::wait_for("every job finished", [&](std::string& seen) {
        seen = std::to_string(finished->load()) + " of " + std::to_string(kJobs);
        return finished->load() == kJobs;
    });
    ASSERT_TRUE(done) << done.message();
    std::lock_guard lock(*mutex);
    EXPECT_EQ(threads->size(), std::size_t(kJobs));
    EXPECT_FALSE(threads->contains(std::this_thread::get_id()));
}

// Jobs queued from many threads at once are all started.
TEST(StartJob, JobsRequestedFromManyThreadsAllRun) {
    constexpr int kRequesters = 8;
    constexpr int kEach = 16;
    auto ran = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> requesters;
    for (int r = 0; r < kRequesters; ++r) {
        requesters.emplace_back([ran] {
            for (int i = 0; i < kEach; ++i) EXPECT_TRUE(start_job([ran] { ++*ran; }));
        });
    }
    for (std::thread& t : requesters) t.join();
    const testing::Waited done = testing::wait_for("every job ran", [&](std::string& seen) {
        seen = std::to_string(ran->load());
        return ran->load() == kRequesters * kEach;
    });
    EXPECT_TRUE(done) << done.message();
}

}  // namespace
}  // namespace plume
