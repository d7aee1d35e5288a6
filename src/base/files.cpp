/*
 * Whole-file reads and durable writes, built directly on POSIX calls. The readers share one
 * template that opens without blocking, rejects anything but a regular file, sizes its buffer from
 * fstat and keeps reading past that size up to the limit in case the file grew. Writes go through
 * PendingFile, which owns its descriptor: write, then finish or commit. Until one of those
 * succeeds, any failure or the object's end unlinks the path. replace_file chains
 * remove_stale_entry, write_new_file, a rename and sync_folder, and every system error becomes its
 * errno text through system_text.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace plume {
namespace {

// The generic category's message for an errno value, such as "No such file or directory" for
// ENOENT.
std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Closes on scope exit, so each early return in the readers closes the file; close() sets it to -1
// so the destructor does not close it a second time.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes now; the result is close's.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

Error too_large(std::uint64_t size) { return Error{"file too large (" + std::to_string(size) + " bytes)"}; }

// Worked case with a 1 GiB limit and a file measured at 100 bytes: after 100 bytes got equals the
// size, so the buffer grows to 65636 and reading goes on until read returns 0. Once the buffer
// reaches the limit, a single probe byte decides: end of file means exactly limit bytes, and any
// byte means the file is too large.
template <typename Buffer>
Status read_into(const std::filesystem::path& path, std::uint64_t limit, Buffer& data) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.ok()) return Error{system_text(errno)};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Error{system_text(errno)};
    // Checked after the non-blocking open, so a FIFO or a device is refused before any read can
    // wait or run without end.
    if (!S_ISREG(st.st_mode)) return Error{"not a regular file"};
    const auto size = std::uint64_t(st.st_size);
    if (size > limit) return too_large(size);

    // A file that reports size 0 still gets read: the first pass grows the empty buffer by 64 KiB
    // and reads whatever is there.
    data.resize(std::size_t(size));
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            // The file may have grown since it was measured: read on up to the limit.
            if (data.size() >= limit) {
                char probe = 0;
                const ssize_t n = ::read(fd.get(), &probe, 1);
                if (n == 0) break;
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return Error{system_text(errno)};
                // The current size is unknown, but at least one byte past the limit was seen, so
                // limit + 1 is the least that can be reported.
                if (::fstat(fd.get(), &st) != 0) return too_large(limit + 1);
                return too_large(std::max(std::uint64_t(st.st_size), limit + 1));
            }
            data.resize(std::size_t(std::min<std::uint64_t>(limit, data.size() + (std::uint64_t(1) << 16))));
        }
        const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{system_text(errno)};
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    // Trims to the bytes actually read, which also covers a file that shrank after fstat.
    data.resize(got);
    return {};
}

template <typename Buffer>
Result<Buffer> read_into(const std::filesystem::path& path, std::uint64_t limit) {
    Buffer data;
    if (Status read = read_into(path, limit, data); !read) return Error{read.error()};
    return data;
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
    return read_into<std::string>(path, limit);
}

Status read_whole_file_into(const std::filesystem::path& path, std::string& bytes, std::uint64_t limit) {
    return read_into(path, limit, bytes);
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit) {
    return read_into<std::vector<std::uint8_t>>(path, limit);
}

// Serial shared by all threads. For stem "board" in process 1234, the first call gives
// "board.1234.0.tmp" and the next gives "board.1234.1.tmp".
std::string temporary_file_name(std::string_view stem) {
    static std::atomic<std::uint64_t> serial{0};
    std::string name(stem);
    name.append(".").append(std::to_string(::getpid())).append(".");
    name.append(std::to_string(serial.fetch_add(1, std::memory_order_relaxed))).append(".tmp");
    return name;
}

// "a.b.12.7.tmp" loses ".tmp", then "7", then "12", and gives "a.b"; "a.12..tmp" has an empty
// digit run and gives none.
std::optional<std::string_view> temporary_file_stem(std::string_view name) {
    constexpr std::string_view kSuffix = ".tmp";
    if (!name.ends_with(kSuffix)) return std::nullopt;
    name.remove_suffix(kSuffix.size());
    // Two runs of digits, each after a dot, from the end.
    for (int part = 0; part < 2; ++part) {
        const std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
        const std::string_view digits = name.substr(dot + 1);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        name = name.substr(0, dot);
    }
    return name;
}

// O_EXCL fails when anything exists at the path, O_NOFOLLOW refuses a link there, and the umask
// reduces mode 0666.
Result<PendingFile> PendingFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return Error{system_text(errno)};
    return PendingFile(path, fd);
}

// The source is left at -1, so its destructor's discard does not unlink the path the new object
// now owns.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

// This object's own pending file is removed first; taking over without that would leave it open
// and on disk.
PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

// A file that is finished or committed has fd -1, so it is never unlinked here.
void PendingFile::discard() {
    if (fd_ < 0) return;
    ::close(std::exchange(fd_, -1));
    ::unlink(path_.c_str());
}

// An errno of 0 becomes EIO, so a failure never shows the text for success.
Error PendingFile::fail(int err) {
    discard();
    return Error{system_text(err ? err : EIO)};
}

// Partial writes and EINTR loop; a write of 0 bytes makes no progress and is treated as EIO.
Status PendingFile::write(std::string_view bytes) {
    if (fd_ < 0) return Error{system_text(EBADF)};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        done += std::size_t(n);
    }
    return {};
}

Status PendingFile::finish() {
    if (fd_ < 0) return Error{system_text(EBADF)};
    if (::fsync(fd_) != 0) return fail(errno);
    // Closed before it counts as done: close may report a write that failed late.
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0) {
        // Saved before unlink, which may overwrite errno.
        const int err = errno;
        ::unlink(path_.c_str());
        return Error{system_text(err)};
    }
    return {};
}

// The fsync comes before the rename, so the target never names bytes that are not yet on disk.
// After the rename the descriptor moves into a FileDescriptor, so neither discard nor the
// destructor can unlink the target; if the folder sync fails, it closes on return.
Status PendingFile::commit(const std::filesystem::path& target) {
    if (fd_ < 0) return Error{system_text(EBADF)};
    if (::fsync(fd_) != 0) return fail(errno);
    if (std::rename(path_.c_str(), target.c_str()) != 0) return fail(errno);
    // Renamed: the file is the target's now, whatever follows.
    FileDescriptor renamed(std::exchange(fd_, -1));
    if (Status synced = sync_folder(target.parent_path()); !synced) return synced;
    if (renamed.close() != 0) return Error{system_text(errno)};
    return {};
}

// After a successful finish the descriptor is -1, so the PendingFile destructor leaves the file
// alone.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    Result<PendingFile> file = PendingFile::create(path);
    if (!file) return Error{file.error()};
    if (Status written = file->write(bytes); !written) return written;
    return file->finish();
}

// lstat removes a link itself rather than what it points to. rmdir fails on a folder with
// contents, and ENOENT after lstat means the entry vanished meanwhile.
Status remove_stale_entry(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return Error{system_text(errno)};
    }
    const int removed = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    if (removed != 0 && errno != ENOENT) return Error{system_text(errno)};
    return {};
}

Status sync_folder(const std::filesystem::path& folder) {
    // The parent of a bare file name is empty, and an empty path means the current folder.
    const std::filesystem::path target = folder.empty() ? std::filesystem::path(".") : folder;
    FileDescriptor fd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) return Error{system_text(errno)};
    // Some file systems cannot flush a folder (EINVAL); their renames are as safe as
    // they get.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return Error{system_text(errno)};
    return {};
}

Status replace_file(const std::filesystem::path& path, const std::filesystem::path& temp, std::string_view bytes) {
    // A temporary file left by an earlier failure would make write_new_file's O_EXCL open fail.
    if (Status cleared = remove_stale_entry(temp); !cleared) return cleared;
    if (Status written = write_new_file(temp, bytes); !written) return written;
    if (std::rename(temp.c_str(), path.c_str()) != 0) return Error{system_text(errno)};
    return sync_folder(path.parent_path());
}

// The limit applies to the whole size even though only the head is read. A 16-byte head of a
// 10-byte file is 10 bytes, and a file that shrinks meanwhile is trimmed at the end.
Result<std::vector<std::uint8_t>> read_file_head(const std::filesystem::path& path, std::size_t head_bytes,
                                                 std::uint64_t limit) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.ok()) return Error{system_text(errno)};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Error{system_text(errno)};
    if (!S_ISREG(st.st_mode)) return Error{"not a regular file"};
    if (std::uint64_t(st.st_size) > limit) return too_large(std::uint64_t(st.st_size));
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(head_bytes, std::uint64_t(st.st_size)));
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{system_text(errno)};
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    head.resize(got);
    return head;
}

}  // namespace plume
