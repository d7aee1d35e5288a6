#pragma once
// Whole-file reads and the careful writes the board relies on. Errors are the
// system's text ("No such file or directory") or one of the texts named below.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace plume {

// Whole-file reads refuse larger files before reading them.
inline constexpr std::uint64_t kWholeFileLimitBytes = std::uint64_t(1) << 30;

// Reads a regular file (links followed) of at most `limit` bytes. The file is opened
// without waiting, so a FIFO or a device never blocks nor streams without end:
// anything but a regular file fails with "not a regular file", and a larger one with
// "file too large ({size} bytes)".
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t limit = kWholeFileLimitBytes);
// The same into `bytes`, whose memory is reused; on an error its content is unspecified.
Status read_whole_file_into(const std::filesystem::path& path, std::string& bytes,
                            std::uint64_t limit = kWholeFileLimitBytes);
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  std::uint64_t limit = kWholeFileLimitBytes);

// The writes that go through a temporary file name it "{stem}.{process id}.{serial}.tmp"
// beside its final name, the serial counting this process's temporary files: no two
// writers, in this process or another, ever share one. A name of this form left by a
// process that has ended is a write cut off.
std::string temporary_file_name(std::string_view stem);
// The stem of a name of that form ("{stem}.{digits}.{digits}.tmp"), or none.
std::optional<std::string_view> temporary_file_stem(std::string_view name);

// A file written a piece at a time under a name of its own and renamed into place
// once complete, so that no reader ever finds part of it under the final name. It is
// made new (a link in its place is not followed, nothing is written over), and until
// it is committed any failure, and the object's end, remove it.
class PendingFile {
public:
    // Creates `path`, which must not exist yet. The error is the system's text
    // ("File exists", "Permission denied").
    static Result<PendingFile> create(const std::filesystem::path& path);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    const std::filesystem::path& path() const { return path_; }
    // The open file, for a lock that tells others the write is running: it stays
    // open until commit or finish returns. -1 once the file is gone or closed.
    int descriptor() const { return fd_; }

    // Writes all the bytes after those before. A failure removes the file.
    Status write(std::string_view bytes);
    // Flushes the bytes to the disk, renames the file over `target` and flushes the
    // folder. A failed flush or rename removes the file; a failed folder flush is
    // reported with the file in place. The file is closed last, so a lock on the
    // descriptor lasts until the rename is done.
    Status commit(const std::filesystem::path& target);
    // Flushes the bytes to the disk and closes the file, leaving it at its path.
    // A failure removes it.
    Status finish();
    // Removes the file now (nothing when it is already committed or gone).
    void discard();

private:
    PendingFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    Error fail(int err);  // removes the file and gives the system's text for err
    std::filesystem::path path_;
    int fd_ = -1;  // open while the file is pending, and so ours to remove
};

// Creates `path`, which must not exist yet (a link in its place is not followed),
// writes the bytes and flushes them to the disk. On any failure nothing is left
// under `path`.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Clears the way for write_new_file: removes a file, link, FIFO or empty folder at
// `path`; nothing there is no error. A folder with contents is left and reported.
Status remove_stale_entry(const std::filesystem::path& path);

// Flushes a folder's entries to the disk, so a rename into it survives a power cut.
Status sync_folder(const std::filesystem::path& folder);

// Replaces `path` by a file holding the bytes: clears `temp` (remove_stale_entry),
// writes it (write_new_file), renames it over `path` and flushes the folder. After
// a crash or a power cut `path` holds the old bytes or the new ones. A failed
// rename leaves the complete temporary file.
Status replace_file(const std::filesystem::path& path, const std::filesystem::path& temp, std::string_view bytes);

// The first `head_bytes` of a file (fewer when it is shorter), with the checks of
// read_file_bytes: a regular file of at most `limit` bytes, else the same error texts.
// For telling what a file is before reading it whole.
Result<std::vector<std::uint8_t>> read_file_head(const std::filesystem::path& path, std::size_t head_bytes,
                                                 std::uint64_t limit = kWholeFileLimitBytes);

}  // namespace plume
