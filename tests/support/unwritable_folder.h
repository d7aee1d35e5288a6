#pragma once
// Makes a folder that cannot be written, even by root: the immutable attribute where
// the file system has it (root ignores permission bits), else permission bits for
// other users. The folder is made writable again when the object goes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace plume::testing {

class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (set_immutable(true)) {
            immutable_ = true;
        } else if (::geteuid() != 0) {
            std::error_code ec;
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                      std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove, ec);
        }
        if (::access(folder_.c_str(), W_OK) != 0) reason_ = std::error_code(errno, std::generic_category()).message();
    }
    ~UnwritableFolder() {
        if (immutable_) set_immutable(false);
        std::error_code ec;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // False when neither way worked here; the test then has nothing to show.
    bool ok() const { return !reason_.empty(); }
    // The system's text for the refusal, as the program reports it.
    const std::string& reason() const { return reason_; }

private:
    bool set_immutable(bool on) const {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::filesystem::path folder_;
    bool immutable_ = false;
    std::string reason_;
};

}  // namespace plume::testing
