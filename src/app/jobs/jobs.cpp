#include "app/jobs/jobs.h"

#include <system_error>
#include <thread>

#include "base/thread_priority.h"

namespace plume {

Status start_job(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)] {
            run_this_thread_in_background();
            body();
        }).detach();
    } catch (const std::system_error& e) {
        return Error{e.code().message()};
    }
    return {};
}

}  // namespace plume
