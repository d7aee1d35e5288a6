#include "app/jobs/jobs.h"

#include <system_error>
#include <thread>

namespace plume {

Status start_job(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        return Error{e.code().message()};
    }
    return {};
}

}  // namespace plume
