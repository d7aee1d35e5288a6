// Termination signals become close requests that wake the event loop.
#include "platform/close_signals.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait.h"

namespace plume {
namespace {

bool eventually(const std::function<bool()>& done) { return bool(testing::wait_for("the loop to be woken", done)); }

TEST(CloseSignals, TermIntAndHupAskToCloseAndWakeTheLoop) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        std::atomic<int> wakes{0};
        struct sigaction before {};
        ASSERT_EQ(::sigaction(signal_number, nullptr, &before), 0);
        {
            CloseSignals signals([&] { ++wakes; });
            EXPECT_FALSE(signals.requested());
            ASSERT_EQ(::raise(signal_number), 0);  // the default action would end the test
            ASSERT_TRUE(eventually([&] { return wakes.load() > 0; })) << signal_number;
            EXPECT_TRUE(signals.requested());
            EXPECT_TRUE(signals.take_request());
            EXPECT_FALSE(signals.requested());
            EXPECT_FALSE(signals.take_request());
        }
        // Afterwards the earlier handler is back.
        struct sigaction now {};
        ASSERT_EQ(::sigaction(signal_number, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, before.sa_handler) << signal_number;
    }
}

TEST(CloseSignals, ASecondSignalOfAKindTakesItsDefaultAction) {
    EXPECT_EXIT(
        {
            CloseSignals signals([] {});
            ::raise(SIGTERM);
            ::raise(SIGTERM);
            // Ends only by the signal, unless none comes by the deadline.
            std::this_thread::sleep_for(testing::wait_deadline());
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace plume
