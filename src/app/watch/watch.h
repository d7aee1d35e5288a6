#pragma once
// The watched folder: image files that appear in it later are imported into a frame
// titled after the folder, in rows of equal height. Everything runs on the UI thread:
// the folder is listed from the frame at most every 1.5 s, and a file is taken in once
// its size has stayed the same (and not 0) for 0.9 s, so half-written files wait.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/board_app.h"
#include "base/result.h"
#include "platform/application.h"

namespace plume {

inline constexpr double kWatchPollSeconds = 1.5;    // listings are at least this far apart
inline constexpr double kWatchSettleSeconds = 0.9;  // a size unchanged this long is final

// Inside the watch frame: images 320 high in rows up to 1600 wide, 20 apart.
inline constexpr float kWatchRowHeight = 320.0f;
inline constexpr float kWatchRowWidth = 1600.0f;
inline constexpr float kWatchGap = 20.0f;
inline constexpr Vec2 kWatchFrameSize = {368.0f, 402.0f};
inline constexpr Vec2 kWatchContentInset = {24.0f, 58.0f};  // 58 leaves the title bar free
inline constexpr float kWatchFrameMargin = 24.0f;           // right and below the last image

// One image file of the watched folder.
struct WatchEntry {
    std::string name;             // the file name as text (invalid UTF-8 replaced)
    std::uint64_t size = 0;       // bytes
    std::int64_t modified = 0;    // last modification, 100 ns ticks
    bool operator==(const WatchEntry&) const = default;
};

// True for the extensions the watch takes: png, jpg, jpeg, gif, bmp, webp and jfif,
// in any letter case (full Unicode case mapping).
bool is_watched_image_name(std::string_view name);

// Oldest modification first; equal times keep their listing order.
void sort_watch_listing(std::vector<WatchEntry>& entries);

// The image files of the folder, oldest first: names beginning with "." are left out,
// and so is everything but plain files (folders, links, devices), even with an image
// extension. The error is that of opening the folder; entries that cannot be read
// are skipped.
Result<std::vector<WatchEntry>> list_image_files(const std::filesystem::path& folder);

// Watches `folder` from now on, replacing any earlier watch (its frame stays as an
// ordinary frame). The files already there are remembered as seen and offered by the
// Boards window. "Can't watch {}: {}" when the folder cannot be listed.
void start_watching_folder(BoardApp& app, const std::filesystem::path& folder);

// The frame step while the board watches a folder: asks for a frame for the moment
// the last listing is 1.5 s old, lists the folder then and imports what became ready.
// A folder that cannot be listed sets `watch_error` until a listing succeeds again.
void poll_watched_folder(BoardApp& app, FrameContext& frame);

// Imports the named files of the watched folder into the watch frame (made beside
// every item when missing), one undo step for the whole call. Each name becomes seen
// first, so a file that fails is never tried again; a failure says "Can't import {}:
// {}", an import "Added {} from {}". Nothing happens without a watch.
void import_new_watched_files(BoardApp& app, std::span<const std::string> names);

// "Add the {} already there": imports the files that were there when watching began.
void import_files_already_there(BoardApp& app);

// "Stop watching": the watch ends, the frame and its images stay; no undo step.
void stop_watching(BoardApp& app);

}  // namespace plume
