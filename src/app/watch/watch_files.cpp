#include "app/watch/watch_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "app/jobs/jobs.h"
#include "base/files.h"
#include "base/text.h"
#include "board/board_folder.h"
#include "image/parallel.h"

namespace plume {
namespace {

namespace fs = std::filesystem;

// 100 ns ticks of a file time; only their order matters.
std::int64_t file_time_ticks(fs::file_time_type t) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(t.time_since_epoch()).count();
}

// Files taken in at once by one import job: each holds its bytes and, for the check,
// its decoded picture, so a few at a time keep a burst of large files in bounds.
constexpr unsigned kWatchImportWorkers = 4;

std::uint32_t little_endian(std::span<const std::uint8_t> b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + std::size_t(i)];
    return v;
}

}  // namespace

bool bmp_cut_short(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kFileHeader = 14;
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    if (bytes.size() < kFileHeader + 4) return true;
    const std::uint32_t file_size = little_endian(bytes, 2, 4);
    const std::uint32_t offset = little_endian(bytes, 10, 4);
    const std::uint32_t header_size = little_endian(bytes, 14, 4);
    if (header_size < 12 || header_size > 4096) return false;
    if (bytes.size() < kFileHeader + header_size) return true;
    std::uint64_t width = 0, height = 0, bits = 0, compression = 0, data_size = 0;
    if (header_size == 12) {  // OS/2 1: 16-bit sizes, never compressed
        width = little_endian(bytes, 18, 2);
        height = little_endian(bytes, 20, 2);
        bits = little_endian(bytes, 24, 2);
    } else {
        if (header_size < 16) return false;
        const auto field = [&](std::size_t at) {
            return at + 4 <= kFileHeader + header_size ? little_endian(bytes, at, 4) : 0u;
        };
        const auto w = std::int32_t(little_endian(bytes, 18, 4));
        const auto h = std::int32_t(little_endian(bytes, 22, 4));
        if (w < 0) return false;
        width = std::uint64_t(w);
        height = h < 0 ? std::uint64_t(-std::int64_t(h)) : std::uint64_t(h);
        bits = little_endian(bytes, 28, 2);
        compression = field(30);
        data_size = field(34);
    }
    const std::uint64_t pixels_at = offset != 0 ? offset : kFileHeader + header_size;
    if (pixels_at >= kWholeFileLimitBytes) return false;
    std::uint64_t end = 0;
    if (compression == 0 || compression == 3 || compression == 6) {  // rows as they stand
        if (bits == 0 || bits > 64) return false;
        const std::uint64_t stride = (width * bits + 31) / 32 * 4;
        if (stride != 0 && height > (kWholeFileLimitBytes - pixels_at) / stride) return false;
        end = pixels_at + stride * height;
    } else if (data_size != 0) {  // run-length or embedded pixels: their declared size
        end = pixels_at + data_size;
    } else {
        end = file_size;
    }
    // A file never read whole anyway is for the decoder to refuse.
    if (end > kWholeFileLimitBytes) return false;
    return bytes.size() < end;
}

bool is_watched_image_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    static constexpr std::array<std::string_view, 7> kExtensions = {"png", "jpg", "jpeg", "gif", "bmp", "webp", "jfif"};
    const std::string extension = lower_case_text(name.substr(dot + 1));
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

void sort_watch_listing(std::vector<WatchEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const WatchEntry& a, const WatchEntry& b) { return a.modified < b.modified; });
}

Result<std::vector<WatchEntry>> list_image_files(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return Error{ec.message()};
    std::vector<WatchEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().native();
        if (name.starts_with('.') || !is_watched_image_name(lossy_utf8(name))) continue;
        // Links (even to files) and folders are left alone; so are devices and pipes,
        // whose reading could block the job.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec || status.type() != fs::file_type::regular) continue;
        const std::uintmax_t size = entry.file_size(ec);
        if (ec) continue;
        const fs::file_time_type modified = entry.last_write_time(ec);
        if (ec) continue;
        entries.push_back(WatchEntry{std::move(name), std::uint64_t(size), file_time_ticks(modified)});
    }
    sort_watch_listing(entries);
    return entries;
}

WatchFileOutcome take_watched_file(const fs::path& folder, const fs::path& board_dir,
                                   const WatchImportRequest& request) {
    const fs::path path = folder / fs::path(request.name);  // the real name, never the shown one
    Result<std::vector<std::uint8_t>> bytes = read_file_bytes(path);
    if (!bytes) return watch_outcome::Failed{bytes.error()};
    const std::optional<std::string> extension = image_extension_for(*bytes, path);
    if (!extension) return watch_outcome::Failed{"not an image file"};
    Result<ImageSize> size = read_image_size(*bytes);
    // Decoding is what tells a file being written from a whole one; a header cut off
    // is missing data as well.
    if (request.hold_if_cut_short && (image_data_cut_short(*bytes) || bmp_cut_short(*bytes))) {
        return watch_outcome::CutShort{};
    }
    if (!size) return watch_outcome::Failed{size.error()};
    Result<std::string> stored = store_imported_file(board_dir, *bytes, *extension);
    if (!stored) return watch_outcome::Failed{stored.error()};
    return watch_outcome::Stored{std::move(*stored), *size};
}

WatchImportReply import_watched_files(const fs::path& folder, const fs::path& board_dir,
                                      const std::vector<WatchImportRequest>& requests) {
    std::vector<std::optional<WatchFileOutcome>> outcomes(requests.size());
    // A few workers, each taking the next file when done with one, so a slow file
    // holds up no other.
    struct Shared {
        const fs::path& folder;
        const fs::path& board_dir;
        const std::vector<WatchImportRequest>& requests;
        std::vector<std::optional<WatchFileOutcome>>& outcomes;
        std::atomic<std::size_t> next{0};
    } shared{folder, board_dir, requests, outcomes};
    const std::size_t workers = std::min<std::size_t>(requests.size(), std::min(all_cores(), kWatchImportWorkers));
    run_parts(workers, [](void* context, std::size_t) {
        Shared& s = *static_cast<Shared*>(context);
        for (std::size_t i = s.next++; i < s.requests.size(); i = s.next++) {
            s.outcomes[i] = take_watched_file(s.folder, s.board_dir, s.requests[i]);
        }
    }, &shared);
    WatchImportReply reply;
    reply.results.reserve(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        reply.results.push_back(WatchImportResult{requests[i].name, std::move(*outcomes[i])});
    }
    return reply;
}

WatchImportReply failed_watch_import(const std::vector<WatchImportRequest>& requests, const std::string& error) {
    WatchImportReply failed;
    for (const WatchImportRequest& request : requests) {
        failed.results.push_back(WatchImportResult{request.name, watch_outcome::Failed{error, true}});
    }
    return failed;
}

}  // namespace plume
