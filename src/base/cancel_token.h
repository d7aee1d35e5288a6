#pragma once
// A request to stop a job that runs on another thread (the user pressed Escape). The
// job looks at the token between its steps, and waits in short slices so that it sees
// the request soon; copies share one flag, so the requester keeps a copy and hands
// another to the job.

#include <atomic>
#include <memory>

namespace plume {

class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    // Any thread, any number of times.
    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool cancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace plume
