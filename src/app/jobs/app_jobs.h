#pragma once
// Starting a job for the application: the job carries the open board's generation and
// is counted in hand until its reply is taken in (background_job.h has the contract).

#include <functional>
#include <optional>
#include <utility>

#include "app/core/board_app.h"
#include "app/jobs/background_job.h"

namespace plume {

// The generation of the open board, for a job started now.
inline JobGeneration current_job_generation(const BoardApp& app) {
    return JobGeneration{app.generation, app.live_generation.shared()};
}

// Starts a job of `kind` for the open board that delivers to `channel` and then asks
// `wake` (the frame's repaint handle, else the last frame's) for a frame. When no
// thread could be had, nothing is in hand and the system's text is returned: the
// caller reports it, since no reply will come.
template <typename Reply>
Status start_app_job(BoardApp& app, JobKind kind, JobChannel<Reply>& channel, std::optional<RepaintHandle> wake,
                     std::function<Reply()> body, std::function<Reply(const JobFailure&)> failed) {
    if (!wake) wake = app.repaint;
    JobSpec<Reply> spec{kind, current_job_generation(app), std::move(wake), std::move(body), std::move(failed),
                        deliver_to(channel.sender())};
    Status started = start_background_job(std::move(spec));
    if (started) app.jobs_in_hand.started(kind);
    return started;
}

// The next reply of `kind` waiting on `channel` that counts for the open board.
template <typename T>
std::optional<T> take_app_reply(BoardApp& app, JobKind kind, JobChannel<T>& channel) {
    return take_reply(channel, kind, app.generation, app.jobs_in_hand);
}

// The replies of `kind` waiting on `channel`, taken in for the open board.
template <typename T, typename Use>
std::size_t take_app_replies(BoardApp& app, JobKind kind, JobChannel<T>& channel, Use&& use,
                             std::size_t at_most = SIZE_MAX) {
    return take_replies(channel, kind, app.generation, app.jobs_in_hand, std::forward<Use>(use), at_most);
}

}  // namespace plume
