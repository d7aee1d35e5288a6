// Linked into every test program: before any test runs, the program's per-user data
// and configuration folders point into a temporary folder of this process, removed
// at exit. A test that forgets to set its own can then never add the test's boards
// to the developer's recent list, nor read that list and see another test's boards.
// Tests that need particular folders still set them (use_private_home).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace plume::testing {
namespace {

struct PrivateUserFolders {
    PrivateUserFolders() {
        std::random_device random;
        std::error_code ec;
        folder = std::filesystem::temp_directory_path(ec) /
                 ("plumedeck-test-home-" + std::to_string(random()) + std::to_string(random()));
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    }
    // A forked child that ends through exit() (a death test's) leaves the folder to
    // the process that made it.
    ~PrivateUserFolders() {
        std::error_code ec;
        if (::getpid() == owner) std::filesystem::remove_all(folder, ec);
    }
    pid_t owner = ::getpid();
    std::filesystem::path folder;
};

const PrivateUserFolders private_user_folders;

}  // namespace
}  // namespace plume::testing
