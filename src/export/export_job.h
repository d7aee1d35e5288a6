#pragma once
// The PNG export job: renders a list of items, laid out as they lie on the board,
// into one picture, stamps the watermark and saves it in the export folder. It
// runs on a thread of its own with owned copies of everything it needs and sends
// exactly one reply. The file appears whole under its name or not at all: it is
// written under a hidden temporary name beside it and renamed once complete.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/result.h"
#include "board/records.h"
#include "export/text.h"
#include "image/image.h"

namespace plume {

// Ok: the full path of the saved file. Err: the text shown after "Export failed: ".
using ExportResult = Result<std::filesystem::path>;

// The error of an export stopped through its cancel token.
inline constexpr std::string_view kExportCancelled = "Export cancelled";

// Called on the job's thread after each piece of the file is written, with the bytes
// written so far; an error ends the export with that error, as a failed write does.
// Empty in the program; tests look at, or cut off, a write in the middle.
using ExportWriteHook = std::function<Status(std::uint64_t bytes_written)>;

struct ExportJob {
    std::filesystem::path images_dir;    // the board's images folder
    std::filesystem::path export_dir;    // created with its parents when saving
    std::vector<Item> items;             // copies, in board order
    Watermark watermark;                 // copy of the board's watermark
    // cancel() from any thread ends the export within a fraction of a second with
    // kExportCancelled, unless its file is already in place; nothing is left behind.
    CancelToken cancel{};
    ExportWriteHook after_write{};
};

// The picture of the items with the watermark. Fails with "nothing to export" for
// no items, or with "{file}: {reason}" for an image that cannot be read or decoded,
// or with kExportCancelled once `cancel` is raised (looked at between items and
// between the steps of drawing an image). Text falls back on other fonts for
// characters the export font lacks, unless told not to.
Result<RgbaImage> render_export(std::span<const Item> items, const std::filesystem::path& images_dir,
                                const Watermark& watermark,
                                TextFallback fallback = TextFallback::SystemFonts,
                                const CancelToken& cancel = {});

// "plumedeck-YYYY-MM-DD-HHMMSS.png" of the time in UTC; times before 1970 count
// as the first second of 1970.
std::string export_file_name(std::chrono::system_clock::time_point now);

// Whether a file name is one an export is written under until it is complete:
// ".{export file name}.{process id}.{serial}.tmp", hidden and not named like an export.
bool is_export_temporary_name(std::string_view name);

// Renders and saves; the file name is taken from now. Nothing is written, and no
// folder made, unless the rendering succeeded. The picture is encoded straight into
// its temporary file, flushed to the disk and renamed over the export's name (a
// file of the same name is replaced). A failed or cancelled export leaves neither
// its temporary file nor anything under the export's name.
ExportResult export_png(const ExportJob& job, std::chrono::system_clock::time_point now);

// The status line for a reply: "Exported {path}" or "Export failed: {text}".
std::string export_status_text(const ExportResult& result);

}  // namespace plume
