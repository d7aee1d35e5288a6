#pragma once
// A request to stop a job that runs on another thread. Whoever starts the job keeps a
// copy of the token and may call cancel() from any thread; the job looks at
// cancelled() at its cancellation points and ends early. Copies share one flag.

#include <atomic>
#include <memory>

namespace plume {

class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    // Copied, never moved: a moved-from token would share no flag.
    CancelToken(const CancelToken&) = default;
    CancelToken& operator=(const CancelToken&) = default;

    void cancel() const noexcept { flag_->store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace plume
