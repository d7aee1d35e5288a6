/*
 * Handles and the scheduler share one RepaintState through a shared_ptr, and every read or write
 * of it happens under its mutex. Handles only lower the recorded deadline and call the wake
 * function. The loop reads deadline(), clears it as a frame starts and runs the between-frames
 * tasks. Once shut_down() empties the wake function, later requests are still recorded but wake
 * nothing.
 */
#include "base/repaint.h"

#include <algorithm>

namespace plume {

void RepaintHandle::request_repaint() const { request_at(state_->clock(), true); }

void RepaintHandle::request_repaint_after(Duration delay) const {
    // A negative delay counts as zero, so it is due at once and wakes the loop.
    if (delay < Duration::zero()) delay = Duration::zero();
    // Requests made during a frame are read by the loop after the frame, so only a
    // request that is due at once needs to wake it.
    request_at(state_->clock() + delay, delay == Duration::zero());
}

void RepaintHandle::wake() const {
    std::lock_guard lock(state_->mutex);
    if (state_->wake) state_->wake();
}

std::uint64_t RepaintHandle::add_between_frames(BetweenFramesTask task) const {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t id = state_->next_task++;
    state_->tasks.emplace_back(id, std::make_shared<BetweenFramesTask>(std::move(task)));
    return id;
}

void RepaintHandle::remove_between_frames(std::uint64_t id) const {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->tasks, [id](const auto& entry) { return entry.first == id; });
}

void RepaintHandle::request_at(MonoTime when, bool wake) const {
    std::lock_guard lock(state_->mutex);
    // Only the earliest time is kept: with t+50ms pending, a request for t+10ms replaces it, and
    // one for t+80ms changes nothing.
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

std::optional<MonoTime> RepaintScheduler::run_between_frames() {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<BetweenFramesTask>>> tasks;
    {
        std::lock_guard lock(state_->mutex);
        // The list is copied so tasks run without the lock; each copied shared_ptr keeps its
        // task's function alive even if the task is removed while it runs.
        tasks = state_->tasks;
    }
    std::optional<MonoTime> again;
    // Tasks run unlocked: they may ask for frames, add or remove tasks.
    for (const auto& [id, task] : tasks) {
        {
            // Checked again before each task, so one removed by an earlier task in this pass is
            // skipped; tasks added during the pass are not in the copy and first run on the next
            // pass.
            std::lock_guard lock(state_->mutex);
            const bool still_there = std::any_of(state_->tasks.begin(), state_->tasks.end(),
                                                 [id = id](const auto& entry) { return entry.first == id; });
            if (!still_there) continue;
        }
        const std::optional<MonoTime> when = (*task)();
        if (when && (!again || *when < *again)) again = when;
    }
    return again;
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
