#include "base/process_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace plume {
namespace {

// Set in the environment of the process started again with huge pages: "-" when the
// user's environment had no GLIBC_TUNABLES, else "=" and its value.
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

void put_back_tunables(const std::string& mark) {
    if (mark.starts_with('=')) {
        setenv(kTunables, mark.c_str() + 1, 1);
    } else {
        unsetenv(kTunables);
    }
    unsetenv(kRestartMark);
}

// The textures of a software renderer live in the program's own memory: hundreds of
// megabytes touched for the first time while a board opens. Huge pages make that
// several times cheaper, but glibc's allocator asks for them only when told so at
// process start, so the program starts itself again once with that setting. The
// started process puts the environment back as it was, so that programs it starts get
// the user's own; anything that fails leaves the program running as it is.
void restart_with_huge_pages(char** argv) {
    if (const char* mark = std::getenv(kRestartMark)) {
        put_back_tunables(mark);  // this is the started-again process
        return;
    }
    if (!huge_pages_allowed()) return;
    const char* tunables = std::getenv(kTunables);
    const std::optional<std::string> wanted = tunables_with_huge_pages(tunables);
    if (!wanted) return;
    std::string mark = "-";
    if (tunables) mark.assign("=").append(tunables);
    setenv(kRestartMark, mark.c_str(), 1);
    setenv(kTunables, wanted->c_str(), 1);
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) execv(self.c_str(), argv);
    put_back_tunables(mark);  // the restart failed: carry on here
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
