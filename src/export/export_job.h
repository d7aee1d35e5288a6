#pragma once
// The PNG export job: renders a list of items, laid out as they lie on the board,
// into one picture, stamps the watermark and saves it in the export folder. It
// runs on a thread of its own with owned copies of everything it needs and sends
// exactly one reply.

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "board/records.h"
#include "export/text.h"
#include "image/image.h"

namespace plume {

// Ok: the full path of the saved file. Err: the text shown after "Export failed: ".
using ExportResult = Result<std::filesystem::path>;

struct ExportJob {
    Sender<ExportResult> reply;          // receives the single result
    std::filesystem::path images_dir;    // the board's images folder
    std::filesystem::path export_dir;    // created with its parents when saving
    std::vector<Item> items;             // copies, in board order
    Watermark watermark;                 // copy of the board's watermark
};

// The picture of the items with the watermark. Fails with "nothing to export" for
// no items, or with "{file}: {reason}" for an image that cannot be read or decoded.
// Text falls back on other fonts for characters the export font lacks, unless told not to.
Result<RgbaImage> render_export(std::span<const Item> items, const std::filesystem::path& images_dir,
                                const Watermark& watermark,
                                TextFallback fallback = TextFallback::SystemFonts);

// "plumedeck-YYYY-MM-DD-HHMMSS.png" of the time in UTC; times before 1970 count
// as the first second of 1970.
std::string export_file_name(std::chrono::system_clock::time_point now);

// Renders and saves; the file name is taken from now. Nothing is written, and no
// folder made, unless the rendering succeeded. A file of the same name is replaced.
ExportResult export_png(const ExportJob& job, std::chrono::system_clock::time_point now);

// The job's thread body: export_png at the current time, its result sent on the
// reply channel (ignored when nobody listens any more).
void run_export_job(ExportJob job);

// The status line for a reply: "Exported {path}" or "Export failed: {text}".
std::string export_status_text(const ExportResult& result);

}  // namespace plume
