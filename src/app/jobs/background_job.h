#pragma once
// The one way background work is started. A job of any kind (job_kinds.h):
// - runs its body inside one boundary: whatever the body throws, std::bad_alloc
//   included, becomes the kind's error reply, so no job can end the program;
// - carries the board generation it was started for; a queued job of a kind that lets
//   go of a board left is dropped before it runs once the board has changed;
// - delivers exactly one reply (unless dropped) and then wakes the loop, so the reply
//   is taken in without waiting for input;
// - is counted until it ends (jobs_unfinished).
// The requester keeps no handle and never waits for the thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/jobs/job_kinds.h"
#include "app/jobs/jobs.h"
#include "base/channel.h"
#include "base/repaint.h"
#include "base/result.h"

namespace plume {

// The board generation of the application, as the jobs see it: the UI thread raises
// it at every board switch; a job compares it with the one it was started for.
class LiveGeneration {
public:
    std::uint64_t now() const { return value_->load(std::memory_order_acquire); }
    void raise_to(std::uint64_t generation) { value_->store(generation, std::memory_order_release); }
    std::shared_ptr<const std::atomic<std::uint64_t>> shared() const { return value_; }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> value_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The generation a job was started for, and where to read the current one.
struct JobGeneration {
    std::uint64_t value = 0;
    std::shared_ptr<const std::atomic<std::uint64_t>> live;  // none: never stale

    bool stale() const { return live && live->load(std::memory_order_acquire) != value; }
};

// Why a job's body did not make its reply.
struct JobFailure {
    bool out_of_memory = false;
    std::string what;  // the exception's text
};

// A reply as it travels: the generation of its job and the kind's own reply.
template <typename T>
struct JobReply {
    std::uint64_t generation = 0;
    T value;
};

template <typename T>
using JobChannel = Receiver<JobReply<T>>;

template <typename Reply>
struct JobSpec {
    JobKind kind;
    JobGeneration generation;
    std::optional<RepaintHandle> wake;  // asked for a frame once the reply is delivered
    std::function<Reply()> body;
    std::function<Reply(const JobFailure&)> failed;  // the kind's error reply
    std::function<void(JobReply<Reply>)> deliver;    // as a rule, a channel's send
};

// Runs `body`; what it throws becomes `failed`'s reply.
template <typename Reply>
Reply run_in_job_boundary(const std::function<Reply()>& body, const std::function<Reply(const JobFailure&)>& failed) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failed(JobFailure{true, "not enough memory"});
    } catch (const std::exception& e) {
        return failed(JobFailure{false, e.what()});
    } catch (...) {
        return failed(JobFailure{false, "unknown error"});
    }
}

// Queues `runner` where jobs of `kind` run (decode threads or a thread of its own).
// The error is the system's text when no thread at all could be had; nothing runs then.
Status start_job_of_kind(JobKind kind, std::function<void()> runner);

template <typename Reply>
Status start_background_job(JobSpec<Reply> spec) {
    const JobKind kind = spec.kind;
    return start_job_of_kind(kind, [spec = std::move(spec)]() mutable {
        if (drops_stale_jobs(spec.kind) && spec.generation.stale()) return;
        try {
            Reply reply = run_in_job_boundary(spec.body, spec.failed);
            spec.deliver(JobReply<Reply>{spec.generation.value, std::move(reply)});
        } catch (...) {
            // Not even the error reply could be made or sent (memory): the requester is
            // still woken, and a frame that finds nothing goes on as before.
        }
        if (spec.wake) spec.wake->request_repaint();
    });
}

// The jobs an application started whose replies it has not taken in yet, by kind. Kept
// on the UI thread: counted up when a job starts, down when its reply is taken in. A
// close or a board switch waits while one it must finish is in hand.
class JobsInHand {
public:
    void started(JobKind kind) { ++counts_[std::size_t(kind)]; }
    void ended(JobKind kind) {
        std::size_t& count = counts_[std::size_t(kind)];
        if (count > 0) --count;
    }
    std::size_t of(JobKind kind) const { return counts_[std::size_t(kind)]; }

    // The board was left: the kinds that let go of it are no longer waited for (their
    // replies, if any come, are dropped as stale).
    void board_left() {
        for (const JobKindRules& rules : kJobKinds) {
            if (rules.on_switch == OnLeave::LetGo) counts_[std::size_t(rules.kind)] = 0;
        }
    }

    // The first kind in hand that a close (or a switch) has to wait for, if any.
    std::optional<JobKind> close_waits_for() const { return first_in_hand(&JobKindRules::on_close); }
    std::optional<JobKind> switch_waits_for() const { return first_in_hand(&JobKindRules::on_switch); }

private:
    std::optional<JobKind> first_in_hand(OnLeave JobKindRules::*rule) const {
        for (const JobKindRules& rules : kJobKinds) {
            if (rules.*rule == OnLeave::Finish && of(rules.kind) > 0) return rules.kind;
        }
        return std::nullopt;
    }

    std::array<std::size_t, kJobKindCount> counts_{};
};

// The next waiting reply of one kind that counts, without waiting: a reply of an
// earlier generation is dropped where the kind lets go of a board left; the reply
// returned ends its job in `in_hand`.
template <typename T>
std::optional<T> take_reply(JobChannel<T>& channel, JobKind kind, std::uint64_t generation, JobsInHand& in_hand) {
    while (std::optional<JobReply<T>> reply = channel.try_receive()) {
        if (drops_stale_replies(kind) && reply->generation != generation) continue;
        in_hand.ended(kind);
        return std::optional<T>(std::move(reply->value));
    }
    return std::nullopt;
}

// Takes in at most `at_most` of the waiting replies of one kind (take_reply) and hands
// each to `use`. Returns how many were used.
template <typename T, typename Use>
std::size_t take_replies(JobChannel<T>& channel, JobKind kind, std::uint64_t generation, JobsInHand& in_hand,
                         Use&& use, std::size_t at_most = SIZE_MAX) {
    std::size_t used = 0;
    while (used < at_most) {
        std::optional<T> reply = take_reply(channel, kind, generation, in_hand);
        if (!reply) break;
        ++used;
        use(std::move(*reply));
    }
    return used;
}

// A deliverer that sends the reply on a channel.
template <typename T>
std::function<void(JobReply<T>)> deliver_to(Sender<JobReply<T>> sender) {
    return [sender = std::move(sender)](JobReply<T> reply) { sender.send(std::move(reply)); };
}

}  // namespace plume
