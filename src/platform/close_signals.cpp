#include "platform/close_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace plume {
namespace {

constexpr std::array<int, 3> kCloseSignals = {SIGTERM, SIGINT, SIGHUP};
// The byte that tells the watcher to end; signals write their own number.
constexpr char kStopByte = 0;

// The write end of the pipe, for the handler; -1 while no CloseSignals exists.
std::atomic<int> g_write_fd{-1};
std::array<struct sigaction, kCloseSignals.size()> g_previous{};

extern "C" void on_close_signal(int signal_number) {
    const int saved_errno = errno;
    const int fd = g_write_fd.load();
    if (fd >= 0) {
        const char byte = char(signal_number);
        (void)!::write(fd, &byte, 1);  // a full pipe already holds a request
    }
    errno = saved_errno;
}

}  // namespace

CloseSignals::CloseSignals(std::function<void()> wake) : wake_(std::move(wake)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // The handler must never block on a full pipe.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    read_fd_ = fds[0];
    g_write_fd.store(fds[1]);
    watcher_ = std::thread([this] { watch(); });
    for (std::size_t i = 0; i < kCloseSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = on_close_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(kCloseSignals[i], &action, &g_previous[i]);
    }
}

CloseSignals::~CloseSignals() {
    if (read_fd_ < 0) return;
    for (std::size_t i = 0; i < kCloseSignals.size(); ++i) ::sigaction(kCloseSignals[i], &g_previous[i], nullptr);
    const int write_fd = g_write_fd.exchange(-1);
    // The stop byte goes in blocking, behind any signal bytes still unread.
    ::fcntl(write_fd, F_SETFL, ::fcntl(write_fd, F_GETFL) & ~O_NONBLOCK);
    const char stop = kStopByte;
    while (::write(write_fd, &stop, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
    ::close(write_fd);
    ::close(read_fd_);
}

void CloseSignals::watch() {
    for (;;) {
        char bytes[64];
        const ssize_t n = ::read(read_fd_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bool stop = false;
        bool signalled = false;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kStopByte) {
                stop = true;
            } else {
                signalled = true;
            }
        }
        if (signalled) {
            requested_.store(true);
            if (wake_) wake_();
        }
        if (stop) return;
    }
}

}  // namespace plume
