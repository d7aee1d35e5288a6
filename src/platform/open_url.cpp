#include "platform/open_url.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace plume {
namespace {

// posix_spawn's C objects, destroyed however the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actions_ok = false;
    bool attributes_ok = false;
    SpawnSetup() {
        actions_ok = posix_spawn_file_actions_init(&actions) == 0;
        attributes_ok = posix_spawnattr_init(&attributes) == 0;
    }
    ~SpawnSetup() {
        if (actions_ok) posix_spawn_file_actions_destroy(&actions);
        if (attributes_ok) posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

Error system_error_text(int code) { return Error{std::strerror(code)}; }

}  // namespace

Status spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return Error{"no program to start"};
    SpawnSetup setup;
    if (!setup.actions_ok || !setup.attributes_ok) return Error{"cannot prepare the new process"};
    for (int fd : {0, 1, 2}) {
        const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
        if (const int e = posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", flags, 0)) {
            return system_error_text(e);
        }
    }
    // The child starts with no blocked signals and the default handling of the ones
    // this program catches, as a program started from a shell would.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    if (posix_spawnattr_setsigmask(&setup.attributes, &none) != 0 ||
        posix_spawnattr_setsigdefault(&setup.attributes, &defaults) != 0 ||
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
        return Error{"cannot prepare the new process"};
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // glibc reports a program that cannot be executed here, not through the exit status.
    if (const int e = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ)) {
        return system_error_text(e);
    }
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the reaper: the process still runs, and is left for the
        // system to collect when this program ends.
    }
    return Status::success();
}

Status open_url_in_browser(const std::string& url) { return spawn_detached({"xdg-open", url}); }

}  // namespace plume
