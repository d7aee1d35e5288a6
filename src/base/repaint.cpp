#include "base/repaint.h"

namespace plume {

void RepaintHandle::request_repaint() const { request_at(state_->clock(), true); }

void RepaintHandle::request_repaint_after(Duration delay) const {
    if (delay < Duration::zero()) delay = Duration::zero();
    // Requests made during a frame are read by the loop after the frame, so only a
    // request that is due at once needs to wake it.
    request_at(state_->clock() + delay, delay == Duration::zero());
}

void RepaintHandle::request_at(MonoTime when, bool wake) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->deadline || when < *state_->deadline) state_->deadline = when;
    // Waking under the lock keeps shut_down() from racing a job's wake.
    if (wake && state_->wake) state_->wake();
}

RepaintScheduler::RepaintScheduler(Clock clock, std::function<void()> wake)
    : state_(std::make_shared<detail::RepaintState>()) {
    state_->clock = std::move(clock);
    state_->wake = std::move(wake);
}

std::optional<MonoTime> RepaintScheduler::deadline() const {
    std::lock_guard lock(state_->mutex);
    return state_->deadline;
}

void RepaintScheduler::clear() {
    std::lock_guard lock(state_->mutex);
    state_->deadline.reset();
}

void RepaintScheduler::wake_with(std::function<void()> wake) {
    std::lock_guard lock(state_->mutex);
    state_->wake = std::move(wake);
}

void RepaintScheduler::shut_down() {
    std::lock_guard lock(state_->mutex);
    state_->wake = nullptr;
}

}  // namespace plume
