#pragma once
// Whole-file reads; the error is the system's text ("No such file or directory").

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace plume {

namespace detail {
template <typename Buffer>
Result<Buffer> read_file_into(const std::filesystem::path& path) {
    const auto system_text = [](int err) { return std::error_code(err, std::generic_category()).message(); };
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Error{system_text(errno ? errno : ENOENT)};
    Buffer data;
    std::error_code ignored;
    const auto expected = std::filesystem::file_size(path, ignored);
    if (!ignored && expected < (std::uintmax_t(1) << 32)) data.reserve(std::size_t(expected));
    char chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
    }
    // A folder opens but fails to read (EISDIR): that is an error, not an empty file.
    const bool failed = std::ferror(file);
    const int read_errno = errno;
    std::fclose(file);
    if (failed) return Error{system_text(read_errno ? read_errno : EIO)};
    return data;
}
}  // namespace detail

inline Result<std::string> read_whole_file(const std::filesystem::path& path) {
    return detail::read_file_into<std::string>(path);
}

inline Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    return detail::read_file_into<std::vector<std::uint8_t>>(path);
}

}  // namespace plume
