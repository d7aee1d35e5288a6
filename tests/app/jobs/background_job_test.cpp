/*
 * Tests that background jobs of every kind in kJobKinds reply exactly once through a JobChannel
 * and wake an idle RepaintScheduler loop. They also check that thrown failures become the kind's
 * error reply, and that each kind's OnLeave rules decide whether a job or reply whose board
 * generation has gone stale is dropped or kept. spec_of builds each JobSpec with a failure handler
 * that prefixes "out of memory: " or "failed: ". wait_for_reply polls the channel until both a
 * reply and a wake have been seen. wait_for_jobs_to_end polls jobs_unfinished() down to zero, so
 * later checks cannot be overtaken by a job still sending. The JobsInHand tests check the started
 * and ended counts and what a close or a switch waits for.
 */
#include "app/jobs/background_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "support/wait.h"

namespace plume {
namespace {

// What a job of any kind replies in these tests: the text of its body or of its error.
struct Reply {
    std::string text;
};

// Called before checking that nothing more arrives on a channel: until jobs_unfinished() is zero,
// a running job could still send, and a "no reply" check would pass too early.
void wait_for_jobs_to_end() {
    const testing::Waited ended = testing::wait_for("every job ended", [](std::string& seen) {
        // The seen text goes into the failure message, so a timeout reports how many jobs were
        // still running.
        seen = std::to_string(jobs_unfinished()) + " still running";
        return jobs_unfinished() == 0;
    });
    ASSERT_TRUE(ended) << ended.message();
}

// A loop with no input: it only learns of a reply by being woken.
struct IdleLoop {
    // The counter is shared so that the wake callback, which captures its own copy of the pointer,
    // keeps it alive for as long as the scheduler can call it.
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    // Every wake the scheduler delivers adds one; wait_for_reply treats any count above zero as
    // woken.
    RepaintScheduler scheduler{system_clock(), [wakes = wakes] { ++*wakes; }};
};

// The generation defaults to an empty JobGeneration, so callers that do not care about boards need
// not build one.
JobSpec<Reply> spec_of(JobKind kind, JobChannel<Reply>& channel, const IdleLoop& loop, std::function<Reply()> body,
                       JobGeneration generation = {}) {
    return JobSpec<Reply>{kind,
                          std::move(generation),
                          loop.scheduler.handle(),
                          std::move(body),
                          [](const JobFailure& failure) {
                              // Judging by the expected replies below, a bad_alloc arrives with
                              // what "not enough memory" and a thrown non-exception with "unknown
                              // error", giving for example "out of memory: not enough memory".
                              return Reply{(failure.out_of_memory ? "out of memory: " : "failed: ") + failure.what};
                          },
                          deliver_to(channel.sender())};
}

// Waits for the one reply of a job and for the wake that follows it.
std::optional<JobReply<Reply>> wait_for_reply(JobChannel<Reply>& channel, const IdleLoop& loop, JobKind kind) {
    std::optional<JobReply<Reply>> reply;
    const testing::Waited waited = testing::wait_for("the reply and the wake", [&](std::string& seen) {
        // The reply is taken at most once; after that the wait keeps looping only for the wake,
        // without calling try_receive again and losing what it holds.
        if (!reply) reply = channel.try_receive();
        seen = std::string(reply ? "a reply" : "no reply") + ", " + std::to_string(loop.wakes->load()) + " wakes";
        return reply && loop.wakes->load() > 0;
    });
    // EXPECT rather than ASSERT, so the caller decides with ASSERT_TRUE(reply) whether it can go
    // on.
    EXPECT_TRUE(waited) << rules_of(kind).name << ": " << waited.message();
    return reply;
}

TEST(BackgroundJob, EveryKindRepliesOnceAndWakesAnIdleLoop) {
    for (const JobKindRules& rules : kJobKinds) {
        SCOPED_TRACE(std::string(rules.name));
        IdleLoop loop;
        JobChannel<Reply> channel;
        // Generation 7 with no live generation attached, so nothing can make the job stale; the
        // reply must echo the 7.
        ASSERT_TRUE(start_background_job(spec_of(rules.kind, channel, loop, [] { return Reply{"made"}; },
                                                 JobGeneration{7, nullptr})));
        const std::optional<JobReply<Reply>> reply = wait_for_reply(channel, loop, rules.kind);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value.text, "made");
        EXPECT_EQ(reply->generation, 7u) << "the reply carries its board generation";
        // Only once every job has ended does an empty channel prove there was no second reply.
        wait_for_jobs_to_end();
        EXPECT_FALSE(channel.try_receive()) << "exactly one reply";
    }
}

TEST(BackgroundJob, WhatABodyThrowsBecomesItsKindsErrorReply) {
    struct Case {
        const char* name;
        std::function<Reply()> body;
        const char* reply;
    };
    // A bad_alloc sets out_of_memory, and a std::exception gives its what(). The int 42 is no
    // exception at all and must still be caught and turned into a reply.
    const Case cases[] = {
        {"out of memory", []() -> Reply { throw std::bad_alloc(); }, "out of memory: not enough memory"},
        {"an exception", []() -> Reply { throw std::runtime_error("disk on fire"); }, "failed: disk on fire"},
        {"anything else", []() -> Reply { throw 42; }, "failed: unknown error"},
    };
    for (const JobKindRules& rules : kJobKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(rules.name) + ", " + c.name);
            IdleLoop loop;
            JobChannel<Reply> channel;
            ASSERT_TRUE(start_background_job(spec_of(rules.kind, channel, loop, c.body)));
            const std::optional<JobReply<Reply>> reply = wait_for_reply(channel, loop, rules.kind);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->value.text, c.reply);
        }
    }
}

// A job whose board was left by the time it runs (it waited in a queue meanwhile):
// kinds that let go of the board drop it unrun and reply nothing; the user's work and
// the kinds not tied to the board run and reply.
TEST(BackgroundJob, AJobOfABoardLeftIsDroppedBeforeItRunsWhereItsKindLetsGo) {
    for (const JobKindRules& rules : kJobKinds) {
        SCOPED_TRACE(std::string(rules.name));
        LiveGeneration live;
        IdleLoop loop;
        JobChannel<Reply> channel;
        auto ran = std::make_shared<std::atomic<bool>>(false);
        // Raised before the job starts, so the job's generation 0 is already behind the live one
        // by the time it runs.
        live.raise_to(1);
        ASSERT_TRUE(start_background_job(spec_of(
            rules.kind, channel, loop, [ran] { *ran = true; return Reply{"ran"}; },
            JobGeneration{0, live.shared()})));
        // The test waits for the jobs rather than for a reply, because kinds that let go send
        // none.
        wait_for_jobs_to_end();
        const std::optional<JobReply<Reply>> reply = channel.try_receive();
        if (rules.on_switch == OnLeave::LetGo) {
            EXPECT_FALSE(ran->load()) << "a job of the board left is not run";
            EXPECT_FALSE(reply);
        } else {
            EXPECT_TRUE(ran->load()) << "the user's work and work not tied to the board still run";
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->generation, 0u);
        }
    }
}

TEST(BackgroundJob, StaleRepliesAreDroppedWhenTakenInWhereTheKindLetsGo) {
    for (const JobKindRules& rules : kJobKinds) {
        SCOPED_TRACE(std::string(rules.name));
        JobChannel<Reply> channel;
        JobsInHand in_hand;
        // Two jobs are counted as started so that each of the two replies below has one to end.
        in_hand.started(rules.kind);
        in_hand.started(rules.kind);
        channel.sender().send(JobReply<Reply>{1, Reply{"old board"}});
        channel.sender().send(JobReply<Reply>{2, Reply{"this board"}});
        std::vector<std::string> used;
        // The current generation is 2, so the reply of generation 1 is stale. For LetGo kinds only
        // "this board" is used and the count falls to 1; other kinds use both replies and the
        // count falls to 0.
        take_replies(channel, rules.kind, 2, in_hand, [&](Reply reply) { used.push_back(reply.text); });
        if (rules.on_switch == OnLeave::LetGo) {
            EXPECT_EQ(used, std::vector<std::string>{"this board"});
            EXPECT_EQ(in_hand.of(rules.kind), 1u);
        } else {
            EXPECT_EQ(used, (std::vector<std::string>{"old board", "this board"}));
            EXPECT_EQ(in_hand.of(rules.kind), 0u);
        }
    }
}

TEST(JobsInHand, ACloseWaitsForTheUsersWorkAndASwitchForWhatBelongsToTheBoard) {
    for (const JobKindRules& rules : kJobKinds) {
        SCOPED_TRACE(std::string(rules.name));
        JobsInHand in_hand;
        in_hand.started(rules.kind);
        const bool close_waits = rules.on_close == OnLeave::Finish;
        const bool switch_waits = rules.on_switch == OnLeave::Finish;
        // A kind is waited for by a close or a switch only where its rule for that event is
        // Finish.
        EXPECT_EQ(in_hand.close_waits_for(), close_waits ? std::optional(rules.kind) : std::nullopt);
        EXPECT_EQ(in_hand.switch_waits_for(), switch_waits ? std::optional(rules.kind) : std::nullopt);
        // Leaving the board clears the count of LetGo kinds, while the others stay counted until
        // they end.
        in_hand.board_left();
        EXPECT_EQ(in_hand.of(rules.kind), rules.on_switch == OnLeave::LetGo ? 0u : 1u);
        in_hand.ended(rules.kind);
        EXPECT_FALSE(in_hand.close_waits_for());
    }
    // The user's work: the export and every import are waited for by a close.
    for (JobKind kind : {JobKind::Export, JobKind::WatchImport, JobKind::Paste, JobKind::FileImport}) {
        EXPECT_EQ(rules_of(kind).on_close, OnLeave::Finish) << rules_of(kind).name;
        EXPECT_FALSE(rules_of(kind).finishing.empty()) << rules_of(kind).name;
    }
}

}  // namespace
}  // namespace plume
