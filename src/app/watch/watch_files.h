#pragma once
// The file work of the watched folder, done on job threads so that a frame never waits
// for the disk or a decoder: listing the folder, and reading, checking and storing the
// files that became ready. Each job owns copies of what it needs and replies once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/repaint.h"
#include "base/result.h"
#include "image/codec.h"

namespace plume {

// One image file of the watched folder.
struct WatchEntry {
    // The file name as the system has it, which opens the file: not always UTF-8, so
    // it is shown through lossy_utf8 and never rebuilt from what is shown.
    std::string name;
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

// A listing made on a job thread; `listed_at` is the UI clock's time when it was asked for.
struct WatchListingReply {
    MonoTime listed_at;
    Result<std::vector<WatchEntry>> entries;
};

// One file to take in. With `hold_if_cut_short`, a file whose decoder runs out of bytes
// is left where it is (it is probably still being written); without, it is taken as
// it stands.
struct WatchImportRequest {
    std::string name;  // the file name as the system has it (WatchEntry::name)
    bool hold_if_cut_short = true;
};

// What became of one requested file.
namespace watch_outcome {
struct Stored {                // in the image store under `file`
    std::string file;
    ImageSize size;            // the upright picture's, from its header
};
struct Failed {
    std::string error;
    // The file is tried again (at the next opening, for one already there): the
    // job could not run, which says nothing of the file. Else never tried again.
    bool retry = false;
};
struct CutShort {};            // left alone for now: its data ends before its picture
}  // namespace watch_outcome
using WatchFileOutcome = std::variant<watch_outcome::Stored, watch_outcome::Failed, watch_outcome::CutShort>;

struct WatchImportResult {
    std::string name;
    WatchFileOutcome outcome;
};
// The requests' results in the requests' order.
struct WatchImportReply {
    std::vector<WatchImportResult> results;
};

// True for BMP bytes that end before what their headers declare: the headers
// themselves, or the pixel data (rows of the declared width, depth and height after
// the declared offset; for run-length pixels the declared data size, else the declared
// file size). Headers that make no sense give false: the decoder says what is wrong.
bool bmp_cut_short(std::span<const std::uint8_t> bytes);

// Reads `folder`/name whole, finds its image extension and pixel size, checks that its
// data is all there (when asked to) and stores it in the image store of `board_dir`.
WatchFileOutcome take_watched_file(const std::filesystem::path& folder, const std::filesystem::path& board_dir,
                                   const WatchImportRequest& request);

// take_watched_file for every request (several files at once, over the cores): the
// body of an import job, with every result in the requests' order.
WatchImportReply import_watched_files(const std::filesystem::path& folder, const std::filesystem::path& board_dir,
                                      const std::vector<WatchImportRequest>& requests);

// Every request failed with `error`, to be tried again: the reply of an import job
// that could not run.
WatchImportReply failed_watch_import(const std::vector<WatchImportRequest>& requests, const std::string& error);

}  // namespace plume
