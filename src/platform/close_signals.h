#pragma once
// SIGTERM, SIGINT and SIGHUP as close requests: the program then ends the way the
// window's close button ends it (the frame that sees the request saves and prunes).
// The handler only writes a byte into a pipe; a small watcher thread reads it, marks
// the request and wakes the event loop, since waking the window system is not safe
// inside a signal handler.

#include <atomic>
#include <functional>
#include <thread>

namespace plume {

class CloseSignals {
public:
    // Installs the handlers; `wake` is called on the watcher thread after each signal
    // and must be safe to call from any thread. At most one object exists at a time.
    // A second signal of a kind takes its default action, so a program stuck in its
    // last save can still be stopped.
    explicit CloseSignals(std::function<void()> wake);
    // Puts the earlier handlers back and ends the watcher.
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // True once a signal has arrived and until take_request().
    bool requested() const { return requested_.load(); }
    // Whether a signal arrived since the last call; clears the mark.
    bool take_request() { return requested_.exchange(false); }

private:
    void watch();

    std::function<void()> wake_;
    std::atomic<bool> requested_{false};
    int read_fd_ = -1;
    std::thread watcher_;
};

}  // namespace plume
