#pragma once
// Runs a piece of a test in a child process with a time limit, for code that could
// block forever or eat all memory when it is wrong (reading a FIFO or /dev/zero):
// the test then fails at the wait deadline instead of hanging the run.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/wait.h"

namespace plume::testing {

// What `body` returned, or nothing when the child did not finish within `timeout`,
// scaled and never shorter than the deadline of every wait, as a busy machine may take
// long for a body that does finish (it is killed then), or died. The child may use at most 4 GiB of address space, except
// under the address sanitizer, which needs far more.
inline std::optional<std::string> run_bounded(const std::function<std::string()>& body,
                                              std::chrono::milliseconds timeout = wait_deadline()) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // both reserve far more address space
        const rlimit memory{rlim_t(4) << 30, rlim_t(4) << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        const std::string out = body();
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) ::_exit(1);
            done += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    bool finished = false;
    const auto end = std::chrono::steady_clock::now() + std::max(scaled(timeout), wait_deadline());
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0) {
            finished = true;  // the child closed its end: it has ended
            break;
        }
        out.append(chunk, std::size_t(n));
    }
    ::close(fds[0]);
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// What `body` returned, run on a thread of its own, for code that starts threads or
// jobs of its own: a child forked from a test process whose earlier tests left job
// threads running would find their queues unserved and their locks perhaps held (and
// the thread sanitizer ends such a child). A body that does not finish within
// `timeout` (scaled, never shorter than every wait's deadline) cannot be stopped and
// still uses the test's own objects, so the whole test program ends then, failed,
// saying so: a failure at the deadline instead of a hang.
inline std::string run_bounded_on_thread(const char* what, const std::function<std::string()>& body,
                                         std::chrono::milliseconds timeout = wait_deadline()) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::string> result;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread runner([outcome, &body] {
        std::string result = body();
        std::lock_guard lock(outcome->mutex);
        outcome->result = std::move(result);
        outcome->done.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    if (!outcome->done.wait_for(lock, std::max(scaled(timeout), wait_deadline()), [&] { return outcome->result.has_value(); })) {
        std::fprintf(stderr, "%s did not finish within its deadline: the test program ends here\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    lock.unlock();
    runner.join();
    return std::move(*outcome->result);
}

}  // namespace plume::testing
