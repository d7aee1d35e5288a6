// Repaint requests: the loop sleeps until the earliest one is due.
#include <gtest/gtest.h>

#include "base/repaint.h"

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

}  // namespace
}  // namespace plume
