#pragma once
// Whole-file reads and the careful writes the board relies on. Errors are the
// system's text ("No such file or directory") or one of the texts named below.

#include <cstdint>
#include <filesystem>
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
