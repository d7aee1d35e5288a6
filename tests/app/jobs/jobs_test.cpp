#include "app/jobs/jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/thread_priority.h"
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

// Decoding jobs share a fixed set of threads, one for every core but the window's: all
// of them run, that many at the same time (the latch below opens only when that many
// run together), never on the requester's thread and never on more threads than that.
TEST(StartDecodeJob, JobsShareAThreadForEveryCoreButTheWindowsAndThatManyRunAtOnce) {
    const unsigned cores = background_cores();
    const int jobs = int(cores) * 3;
    auto together = std::make_shared<std::latch>(cores);
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto mutex = std::make_shared<std::mutex>();
    auto threads = std::make_shared<std::set<std::thread::id>>();
    for (int i = 0; i < jobs; ++i) {
        ASSERT_TRUE(start_decode_job([=] {
            {
                std::lock_guard lock(*mutex);
                threads->insert(std::this_thread::get_id());
            }
            if (i < int(cores)) together->arrive_and_wait();
            ++*finished;
        }));
    }
    const testing::Waited done = testing::wait_for("every decoding job finished", [&](std::string& seen) {
        seen = std::to_string(finished->load()) + " of " + std::to_string(jobs);
        return finished->load() == jobs;
    });
    ASSERT_TRUE(done) << done.message();
    std::lock_guard lock(*mutex);
    EXPECT_LE(threads->size(), std::size_t(cores));
    EXPECT_FALSE(threads->contains(std::this_thread::get_id()));
}

// What a job owns goes once it has run, not when its thread takes the next one: a
// job's reply sender left alive would tell the requester the job is still running.
TEST(StartDecodeJob, WhatAJobOwnsGoesOnceItHasRun) {
    auto owned = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(start_decode_job([owned] { ++*owned; }));
    const testing::Waited released = testing::wait_for("the job's copy let go", [&](std::string& seen) {
        seen = std::to_string(owned.use_count()) + " owners, ran " + std::to_string(owned->load()) + " times";
        return owned.use_count() == 1;
    });
    ASSERT_TRUE(released) << released.message();
    EXPECT_EQ(owned->load(), 1);
}

}  // namespace
}  // namespace plume
