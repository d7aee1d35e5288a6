#pragma once
// The watched folder: image files that appear in it later are imported into a frame
// titled after the folder, in rows of equal height. The folder is listed at most every
// 1.5 s, and a file is taken in once its size and modification time have stayed the
// same (and the size not 0) for 0.9 s and its data is all there; one whose data ends
// early waits while it keeps changing, and is taken as it stands once unchanged for
// 30 s. Listing, reading, checking and storing run on job threads; the frame only
// walks the listing and places the stored images, in the listing's order.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/board_app.h"
#include "app/watch/watch_files.h"
#include "base/result.h"
#include "platform/application.h"

namespace plume {

inline constexpr double kWatchPollSeconds = 1.5;    // listings are at least this far apart
inline constexpr double kWatchSettleSeconds = 0.9;  // a size unchanged this long is final
// A file whose data ends early is taken as it stands once unchanged this long.
inline constexpr double kWatchCutShortSeconds = 30.0;

// Inside the watch frame: images 320 high in rows up to 1600 wide, 20 apart.
inline constexpr float kWatchRowHeight = 320.0f;
inline constexpr float kWatchRowWidth = 1600.0f;
inline constexpr float kWatchGap = 20.0f;
inline constexpr Vec2 kWatchFrameSize = {368.0f, 402.0f};
inline constexpr Vec2 kWatchContentInset = {24.0f, 58.0f};  // 58 leaves the title bar free
inline constexpr float kWatchFrameMargin = 24.0f;           // right and below the last image

// Watches `folder` from now on, replacing any earlier watch (its frame stays as an
// ordinary frame). The files already there are remembered as seen and offered by the
// Boards window. "Can't watch {}: {}" when the folder cannot be listed, and "Can't
// watch {}: its name is not valid UTF-8" for a folder board.json cannot name; then
// nothing changes.
void start_watching_folder(BoardApp& app, const std::filesystem::path& folder);

// The frame step while the board watches a folder: takes in what the jobs finished
// (a listing walked for files that became ready, an import placed), starts the next
// import with what is queued, and starts a listing when the last one is 1.5 s old,
// asking for a frame for that moment. A folder that cannot be listed sets
// `watch_error` until a listing succeeds again.
void poll_watched_folder(BoardApp& app, FrameContext& frame);

// Queues the named files of the watched folder, taken as they stand, for import into
// the watch frame (made beside every item when missing). The files are read and
// stored on a job thread; a later frame places them, one undo step for the files of
// one job. Each name becomes seen then, so a file that fails is never tried again; a
// failure says "Can't import {}: {}", an import "Added {} from {}". A name that is not
// valid UTF-8 is opened as it is, shown with its bad bytes replaced, and kept out of
// `seen` (board.json cannot hold it): it is remembered while the watch runs, and the
// status says it comes in again when the board is next opened. Nothing happens
// without a watch.
void import_new_watched_files(BoardApp& app, std::span<const std::string> names);

// "Add the {} already there": imports the files that were there when watching began.
void import_files_already_there(BoardApp& app);

// "Stop watching": the watch ends, the frame and its images stay; no undo step.
void stop_watching(BoardApp& app);

// True while a listing or import of the watch is under way or files wait to be
// imported: what tests and benchmarks wait on.
bool watch_jobs_busy(const BoardApp& app);

}  // namespace plume
