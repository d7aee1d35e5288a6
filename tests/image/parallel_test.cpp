// Work split over the shared threads: every unit once, from any thread, nested,
// and failures reported to the caller.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image/parallel.h"

namespace plume {
namespace {

// How often each unit of [0, count) was visited by one parallel_ranges call.
std::vector<int> visits(std::size_t count, unsigned workers) {
    std::vector<std::atomic<int>> seen(count);
    parallel_ranges(count, workers, [&](std::size_t begin, std::size_t end) {
        EXPECT_LE(begin, end);
        for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
    });
    std::vector<int> out;
    for (auto& s : seen) out.push_back(s.load());
    return out;
}

TEST(ParallelRanges, EveryUnitOnceWhateverTheSplit) {
    struct Case {
        std::size_t count;
        unsigned workers;
    };
    // Fewer units than workers, more workers than cores, uneven splits, one worker.
    const Case cases[] = {{0, 4}, {1, 8}, {3, 8}, {7, 2}, {1000, 1}, {1000, 3}, {1001, 16}, {64, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " units, " << c.workers << " workers");
        EXPECT_EQ(visits(c.count, c.workers), std::vector<int>(c.count, 1));
    }
}

TEST(ParallelRanges, PartsMaySplitTheirOwnWork) {
    // Every part splits again, two levels deep: nothing waits for a thread that
    // is itself waiting.
    std::atomic<int> leaves{0};
    parallel_ranges(8, 8, [&](std::size_t b0, std::size_t e0) {
        for (std::size_t i = b0; i < e0; ++i) {
            parallel_ranges(8, 8, [&](std::size_t b1, std::size_t e1) {
                for (std::size_t j = b1; j < e1; ++j) {
                    parallel_ranges(10, 4, [&](std::size_t b2, std::size_t e2) { leaves += int(e2 - b2); });
                }
            });
        }
    });
    EXPECT_EQ(leaves.load(), 8 * 8 * 10);
}

TEST(ParallelRanges, ManyThreadsShareTheWorkersAtOnce) {
    constexpr int kCallers = 12, kCalls = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            for (int call = 0; call < kCalls; ++call) {
                const std::size_t count = std::size_t(1 + (t * 37 + call) % 300);
                if (visits(count, 1 + unsigned(call % 9)) != std::vector<int>(count, 1)) ++wrong;
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ParallelRanges, AFailingPartIsReportedOnceEveryPartHasFinished) {
    std::atomic<int> finished{0};
    const auto run = [&] {
        parallel_ranges(8, 8, [&](std::size_t begin, std::size_t) {
            if (begin == 3) throw std::runtime_error("part 3 failed");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
        });
    };
    try {
        run();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "part 3 failed");
    }
    EXPECT_EQ(finished.load(), 7);
    // The threads still serve later calls.
    EXPECT_EQ(visits(100, 8), std::vector<int>(100, 1));
}

}  // namespace
}  // namespace plume
