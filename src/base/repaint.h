#pragma once
// Repaint requests. The loop draws a frame only for input, for a due repaint request
// and for a job that asked for one; an idle window draws nothing.

#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace plume {

namespace detail {
struct RepaintState {
    std::mutex mutex;
    Clock clock;
    std::optional<MonoTime> deadline;   // earliest requested frame time
    std::function<void()> wake;         // wakes the waiting loop; empty once shut down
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
