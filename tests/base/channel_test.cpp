/*
 * Checks a channel whose Receiver hands out Senders. try_receive returns at once and yields values
 * in send order. A send reports false once the receiver is destroyed. The receiver knows whether
 * any sender copy is still alive, and values sent from many threads all arrive.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace plume {
namespace {

TEST(Channel, ValuesArriveInOrderWithoutBlocking) {
    Receiver<int> receiver;
    EXPECT_FALSE(receiver.try_receive().has_value());
    Sender<int> sender = receiver.sender();
    EXPECT_TRUE(sender.send(1));
    EXPECT_TRUE(sender.send(2));
    EXPECT_EQ(receiver.try_receive(), 1);
    EXPECT_EQ(receiver.try_receive(), 2);
    EXPECT_FALSE(receiver.try_receive().has_value());
}

TEST(Channel, ASendToADroppedReceiverReportsFailure) {
    auto receiver = std::make_unique<Receiver<int>>();
    Sender<int> sender = receiver->sender();
    ASSERT_TRUE(sender.send(1));
    // Destroying the receiver is what turns the next send into a failure, although the earlier
    // send on the same sender succeeded.
    receiver.reset();
    EXPECT_FALSE(sender.send(2));
}

TEST(Channel, SendersAreCountedUntilTheLastOneEnds) {
    Receiver<int> receiver;
    EXPECT_FALSE(receiver.has_senders());
    {
        Sender<int> first = receiver.sender();
        Sender<int> second = first;
        EXPECT_TRUE(receiver.has_senders());
        // The sender moved into the thread ends when the thread does, and the copy named second
        // still counts, as the message says.
        std::thread([sender = std::move(first)] { sender.send(1); }).join();
        EXPECT_TRUE(receiver.has_senders()) << "one sender is left";
    }
    EXPECT_FALSE(receiver.has_senders());
    // The value sent on the thread stays queued after every sender is gone.
    EXPECT_TRUE(receiver.has_waiting()) << "the reply outlives its sender";
}

TEST(Channel, ManySendersOnThreadsLoseNothing) {
    Receiver<int> receiver;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([sender = receiver.sender(), t] {
            for (int i = 0; i < 100; ++i) sender.send(t * 100 + i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Each thread sends t*100+i with t below 8 and i below 100, so values run from 0 to 799 and
    // each lands in its own slot; a lost send leaves its slot false.
    std::vector<bool> seen(800, false);
    while (std::optional<int> v = receiver.try_receive()) seen[std::size_t(*v)] = true;
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << i;
}

}  // namespace
}  // namespace plume
