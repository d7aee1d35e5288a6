// Repaint requests: the loop sleeps until the earliest one is due.
#include <gtest/gtest.h>

#include "base/repaint.h"

#include <string>
#include <vector>

namespace plume {
namespace {

struct Fixture {
    MonoTime now{};
    int wakes = 0;
    RepaintScheduler scheduler{[this] { return now; }, [this] { ++wakes; }};
};

TEST(Repaint, TheEarliestRequestWinsAndOnlyImmediateOnesWakeTheLoop) {
    Fixture f;
    const RepaintHandle handle = f.scheduler.handle();
    EXPECT_FALSE(f.scheduler.deadline());
    handle.request_repaint_after(seconds(1.5));
    handle.request_repaint_after(seconds(0.25));
    handle.request_repaint_after(seconds(3.0));
    EXPECT_EQ(f.scheduler.deadline(), f.now + seconds(0.25));
    EXPECT_EQ(f.wakes, 0);

    handle.request_repaint();
    EXPECT_EQ(f.scheduler.deadline(), f.now);
    EXPECT_EQ(f.wakes, 1);

    f.scheduler.clear();
    EXPECT_FALSE(f.scheduler.deadline());
}

TEST(Repaint, AfterShutDownJobsStillRecordButNeverWake) {
    Fixture f;
    const RepaintHandle handle = f.scheduler.handle();
    f.scheduler.shut_down();
    handle.request_repaint();
    EXPECT_EQ(f.wakes, 0);
    EXPECT_TRUE(f.scheduler.deadline());
}

// The loop runs its between-frames tasks at each wake-up: a wake asks for no frame,
// the earliest time a task gives is when it wakes next, and a task that is removed,
// even by one that runs before it, runs no more.
TEST(Repaint, BetweenFramesTasksRunAtEachWakeUntilRemoved) {
    Fixture f;
    const RepaintHandle handle = f.scheduler.handle();
    std::vector<std::string> ran;
    std::uint64_t second = 0;
    const std::uint64_t first = handle.add_between_frames([&]() -> std::optional<MonoTime> {
        ran.push_back("first");
        handle.remove_between_frames(second);
        return f.now + seconds(0.5);
    });
    second = handle.add_between_frames([&]() -> std::optional<MonoTime> {
        ran.push_back("second");
        return f.now + seconds(0.1);
    });
    handle.add_between_frames([&]() -> std::optional<MonoTime> {
        ran.push_back("third");
        return std::nullopt;
    });
    handle.wake();
    EXPECT_EQ(f.wakes, 1);
    EXPECT_FALSE(f.scheduler.deadline());
    EXPECT_EQ(f.scheduler.run_between_frames(), f.now + seconds(0.5));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));

    handle.remove_between_frames(first);
    ran.clear();
    EXPECT_EQ(f.scheduler.run_between_frames(), std::nullopt);
    EXPECT_EQ(ran, std::vector<std::string>{"third"});
}

}  // namespace
}  // namespace plume
