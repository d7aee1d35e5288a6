#include "base/process_memory.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace plume {
namespace {

// Set in the environment of the process started again with huge pages:
// "{pid}-" when the user's environment had no GLIBC_TUNABLES, else "{pid}={value}".
// The process keeps its id across the exec, so a mark of another id, or one set while
// GLIBC_TUNABLES is not the restart's, is a variable of the user's and is left alone.
constexpr const char* kRestartMark = "PLUMEDECK_TUNABLES_SET";
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";

// True when the kernel gives transparent huge pages to memory that asks for them.
bool huge_pages_allowed() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

// True when a debugger or a tracing tool follows the process: it would lose it.
bool traced() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("TracerPid:")) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return true;  // cannot tell: leave the process as it is
}

// True when /proc/self/exe is the file this code was loaded from. It is not when the
// program was started through the dynamic loader or by a tool that loads it itself
// (an exec of /proc/self/exe would start the loader or the tool without its own
// arguments).
bool exe_is_this_program() {
    struct stat exe {};
    if (::stat("/proc/self/exe", &exe) != 0) return false;
    const auto here = reinterpret_cast<std::uintptr_t>(&exe_is_this_program);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // "start-end perms offset major:minor inode path"
        unsigned long long start = 0, end = 0, inode = 0;
        unsigned major = 0, minor = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %x:%x %llu", &start, &end, &major, &minor, &inode) != 5) continue;
        if (here < start || here >= end) continue;
        return inode == exe.st_ino && major == major(exe.st_dev) && minor == minor(exe.st_dev);
    }
    return false;
}

void put_back_tunables(const std::string& original) {
    if (original.starts_with('=')) {
        setenv(kTunables, original.c_str() + 1, 1);
    } else {
        unsetenv(kTunables);
    }
    unsetenv(kRestartMark);
}

// The exec of /proc/self/exe names the process "exe" (as ps, top and pgrep show it);
// it takes back the name it was started under, the file name it was run as (the
// system keeps 15 bytes of it).
void take_back_name(const char* argv0) {
    if (!argv0) return;
    std::string name = std::filesystem::path(argv0).filename().string();
    if (name.empty()) return;
    name.resize(std::min<std::size_t>(name.size(), 15));
    prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
}

// The textures of a software renderer live in the program's own memory: hundreds of
// megabytes touched for the first time while a board opens. Huge pages make that
// several times cheaper, but glibc's allocator asks for them only when told so at
// process start, so the program starts itself again once with that setting, when it
// was started as itself and nothing traces it. The started process puts the
// environment back as it was, so that programs it starts get the user's own; anything
// that fails leaves the program running as it is.
void restart_with_huge_pages(char** argv) {
    const char* tunables = std::getenv(kTunables);
    if (std::optional<std::string> original = restart_original_tunables(std::getenv(kRestartMark), tunables, ::getpid())) {
        put_back_tunables(*original);  // this is the started-again process
        take_back_name(argv[0]);
        return;
    }
    if (!huge_pages_allowed() || traced() || !exe_is_this_program()) return;
    const std::optional<std::string> wanted = tunables_with_huge_pages(tunables);
    if (!wanted) return;
    // The user's own variables as they were, to put back when the restart fails.
    const char* user_mark = std::getenv(kRestartMark);
    const std::optional<std::string> kept_mark = user_mark ? std::optional<std::string>(user_mark) : std::nullopt;
    const std::optional<std::string> kept_tunables = tunables ? std::optional<std::string>(tunables) : std::nullopt;
    std::string mark = std::to_string(::getpid());
    if (tunables) {
        mark.append("=").append(tunables);
    } else {
        mark.append("-");
    }
    setenv(kRestartMark, mark.c_str(), 1);
    setenv(kTunables, wanted->c_str(), 1);
    execv("/proc/self/exe", argv);
    // The restart failed: carry on here, with the environment as it came.
    if (kept_tunables) setenv(kTunables, kept_tunables->c_str(), 1); else unsetenv(kTunables);
    if (kept_mark) setenv(kRestartMark, kept_mark->c_str(), 1); else unsetenv(kRestartMark);
}

// One arena for every thread, and blocks up to glibc's largest mmap threshold taken
// from the heap and kept there when freed: memory a view job has touched and freed then
// serves the texture made on another thread without being touched anew. The heap grows
// a gigabyte at a time (address space only, no memory until touched), so that growing
// it seldom stops the threads that touch new memory meanwhile.
void tune_allocator() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

}  // namespace

std::optional<std::string> restart_original_tunables(const char* mark, const char* tunables, long pid) {
    if (!mark || !tunables) return std::nullopt;
    const std::string text = mark;
    const std::string id = std::to_string(pid);
    if (!text.starts_with(id) || text.size() == id.size()) return std::nullopt;
    std::string original = text.substr(id.size());
    if (original != "-" && !original.starts_with('=')) return std::nullopt;
    // What the restart set: the user's value with huge pages added.
    const char* user = original == "-" ? nullptr : original.c_str() + 1;
    if (tunables_with_huge_pages(user) != std::optional<std::string>(tunables)) return std::nullopt;
    return original;
}

std::optional<std::string> tunables_with_huge_pages(const char* tunables) {
    const std::string current = tunables ? tunables : "";
    if (current.find("glibc.malloc.hugetlb") != std::string::npos) return std::nullopt;  // the user's own choice
    return current.empty() ? std::string(kHugePages) : current + ":" + kHugePages;
}

void give_back_freed_memory() { malloc_trim(0); }

void prepare_process_memory(int argc, char** argv) {
    if (argc > 0) restart_with_huge_pages(argv);
    tune_allocator();
}

}  // namespace plume
