#pragma once
// Repaint requests. The loop draws a frame only for input, for a due repaint request
// and for a job that asked for one; an idle window draws nothing. Between frames the
// loop also runs the tasks it has been given (a native dialog's own events), each time
// it wakes, without drawing a frame for them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace plume {

// Work for the loop's wake-ups; it gives the time by which it wants to run again, if
// any. It runs on the loop's thread.
using BetweenFramesTask = std::function<std::optional<MonoTime>()>;

namespace detail {
struct RepaintState {
    std::mutex mutex;
    Clock clock;
    std::optional<MonoTime> deadline;   // earliest requested frame time
    std::function<void()> wake;         // wakes the waiting loop; empty once shut down
    std::vector<std::pair<std::uint64_t, std::shared_ptr<BetweenFramesTask>>> tasks;  // by id, oldest first
    std::uint64_t next_task = 1;
};
}  // namespace detail

// A copyable handle, safe to use from any thread.
class RepaintHandle {
public:
    explicit RepaintHandle(std::shared_ptr<detail::RepaintState> state) : state_(std::move(state)) {}

    // A new frame as soon as possible; wakes the loop.
    void request_repaint() const;
    // A frame no later than `delay` from now; an earlier request stays.
    void request_repaint_after(Duration delay) const;
    // Wakes the loop without asking for a frame: it runs its between-frames tasks and
    // sleeps again.
    void wake() const;

    // On the loop's thread only: from now on `task` runs every time the loop wakes (and
    // before every frame), and again by the time it gives; the id removes it.
    std::uint64_t add_between_frames(BetweenFramesTask task) const;
    void remove_between_frames(std::uint64_t id) const;

private:
    void request_at(MonoTime when, bool wake) const;
    std::shared_ptr<detail::RepaintState> state_;
};

// The loop's side of the requests.
class RepaintScheduler {
public:
    // `wake` must be callable from any thread (glfwPostEmptyEvent is); none wakes
    // nothing until wake_with() gives one.
    RepaintScheduler(Clock clock, std::function<void()> wake);
    ~RepaintScheduler() { shut_down(); }
    RepaintScheduler(const RepaintScheduler&) = delete;
    RepaintScheduler& operator=(const RepaintScheduler&) = delete;

    RepaintHandle handle() const { return RepaintHandle(state_); }

    // The earliest pending request, if any.
    std::optional<MonoTime> deadline() const;
    // Forgets every request; called as a frame starts.
    void clear();
    // Runs the between-frames tasks, in the order they were added (one a task removes
    // as it runs does not run); the earliest time one of them wants to run again.
    std::optional<MonoTime> run_between_frames();
    // From now on requests due at once wake the loop through `wake`. Those made before
    // are not lost: the loop looks at the deadline before it waits.
    void wake_with(std::function<void()> wake);
    // After this, handles still held by jobs record requests but never wake the loop
    // (the window system may be gone).
    void shut_down();

private:
    std::shared_ptr<detail::RepaintState> state_;
};

}  // namespace plume
