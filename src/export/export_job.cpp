/*
 * Renders the board items into one RGBA picture and saves it as a PNG in the export folder.
 * render_export lays out the items, draws frames first and then everything else, using one parsed
 * font, and then stamps the watermark with a second font. export_png calls it, creates the folder,
 * and hands the picture to save_export, which streams the encoded bytes into a hidden temporary
 * file and commits it under the dated name. The cancel token is checked before layout, between
 * items, before the watermark, on every written piece and before the commit.
 */
#include "export/export_job.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "base/files.h"
#include "export/pixel_canvas.h"
#include "export/export_layout.h"
#include "export/item_drawing.h"
#include "export/text.h"
#include "export/watermark.h"
#include "image/codec.h"

namespace plume {

namespace {

// Every cancel point returns this one text, so a cancelled export always ends with exactly
// kExportCancelled.
Error cancelled() { return Error{std::string(kExportCancelled)}; }

}  // namespace

Result<RgbaImage> render_export(std::span<const Item> items, const std::filesystem::path& images_dir,
                                const Watermark& watermark, TextFallback fallback, const CancelToken& cancel) {
    // compute_export_layout requires at least one item, so an empty list is refused before it is
    // called.
    if (items.empty()) return Error{"nothing to export"};
    if (cancel.cancelled()) return cancelled();
    const ExportLayout layout = compute_export_layout(items);
    RgbaImage canvas = make_export_canvas(layout.width, layout.height);

    auto font = parse_export_font(fallback);
    if (!font) return Error{"the export font cannot be read: " + font.error()};

    // Frames go below everything else; both groups keep their board order.
    std::vector<const Item*> order;
    order.reserve(items.size());
    for (const Item& item : items) order.push_back(&item);
    // Items are painted in this order, so later ones cover earlier ones. For example, [note A,
    // frame F, image B, frame G] becomes [F, G, A, B].
    std::stable_partition(order.begin(), order.end(), [](const Item* item) {
        return std::holds_alternative<kind::Frame>(item->kind);
    });

    const ExportSizes sizes = export_sizes(layout.scale);
    // One measurer serves every note of this export.
    NoteTextMeasure note_measure;
    for (const Item* item : order) {
        if (cancel.cancelled()) return cancelled();
        const PixelRect rect = item_pixel_rect(layout, *item);
        if (std::holds_alternative<kind::Image>(item->kind)) {
            // An image that cannot be read or decoded, or a cancel seen while drawing it, ends the
            // whole export with that error. The other kinds' drawing results are not checked.
            if (Status drawn = draw_image_item(canvas, *item, rect, images_dir, cancel); !drawn) {
                return Error{drawn.error()};
            }
        } else if (const auto* palette = std::get_if<kind::Palette>(&item->kind)) {
            draw_palette_item(canvas, *font, *palette, rect);
        } else if (const auto* note = std::get_if<kind::Note>(&item->kind)) {
            draw_note_item(canvas, *font, note_measure, *item, *note, rect, sizes);
        } else if (const auto* frame = std::get_if<kind::Frame>(&item->kind)) {
            draw_frame_item(canvas, *font, *frame, rect, sizes);
        }
    }

    if (cancel.cancelled()) return cancelled();
    // The watermark gets a freshly parsed font, as the items' font may hold many
    // cached outlines by now.
    auto stamp_font = parse_export_font(fallback);
    if (!stamp_font) return Error{"the export font cannot be read: " + stamp_font.error()};
    draw_watermark(canvas, *stamp_font, watermark);
    return canvas;
}

std::string export_file_name(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // Times before the epoch clamp to zero seconds, so a clock at -5 s names the file after
    // 1970-01-01 00:00:00.
    const auto seconds = std::max(floor<std::chrono::seconds>(now.time_since_epoch()), std::chrono::seconds(0));
    const sys_days day = floor<days>(sys_seconds(seconds));
    const year_month_day date(day);
    // The time of day is what remains after the whole days. For example, 90061 s gives day 1
    // (1970-01-02) and 01:01:01.
    const hh_mm_ss time(sys_seconds(seconds) - day);
    // With a four-digit year the name takes 31 characters. snprintf truncates rather than overruns
    // if more digits ever appear.
    char name[64];
    std::snprintf(name, sizeof name, "plumedeck-%04d-%02u-%02u-%02d%02d%02d.png", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return name;
}

bool is_export_temporary_name(std::string_view name) {
    const std::optional<std::string_view> stem = temporary_file_stem(name);
    // Only a stem, as temporary_file_stem extracts it, that begins with the hidden export prefix
    // and ends in ".png" counts as an export's temporary file.
    return stem && stem->starts_with(".plumedeck-") && stem->ends_with(".png");
}

namespace {

// Encodes the picture into a temporary file beside `path` and renames it into place.
// Every failure, and a cancel, removes the temporary file.
Status save_export(const std::filesystem::path& path, const RgbaImage& canvas, const ExportJob& job) {
    // The leading "." hides the file, and keeping it in the target's own folder keeps the final
    // rename within one directory.
    const std::filesystem::path temp = path.parent_path() / temporary_file_name("." + path.filename().native());
    // Only a process that had our id and ended can have left a file there.
    if (Status cleared = remove_stale_entry(temp); !cleared) return cleared;
    Result<PendingFile> file = PendingFile::create(temp);
    if (!file) return Error{file.error()};
    std::uint64_t written = 0;
    // This runs for every piece write_png emits. It stops on cancel, appends the bytes, adds them
    // to the running total and passes that total to the test hook, whose error ends encoding like
    // a failed write.
    const PngSink sink = [&](std::span<const std::uint8_t> bytes) -> Status {
        if (job.cancel.cancelled()) return cancelled();
        if (Status s = file->write({reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !s) return s;
        written += bytes.size();
        return job.after_write ? job.after_write(written) : Status{};
    };
    if (Status encoded = write_png(canvas, sink); !encoded) return encoded;  // the file goes with `file`
    // Checked again after encoding, so a cancel raised after the last piece still prevents the
    // commit.
    if (job.cancel.cancelled()) return cancelled();
    return file->commit(path);
}

}  // namespace

ExportResult export_png(const ExportJob& job, std::chrono::system_clock::time_point now) {
    auto canvas = render_export(job.items, job.images_dir, job.watermark, TextFallback::SystemFonts, job.cancel);
    if (!canvas) return Error{canvas.error()};

    std::error_code ec;
    // The error_code overload turns a folder that cannot be created into an error reply instead of
    // an exception. A folder that already exists is not an error.
    std::filesystem::create_directories(job.export_dir, ec);
    if (ec) return Error{ec.message()};

    // Two exports within the same second get the same path, and the later one replaces the
    // earlier.
    const std::filesystem::path path = job.export_dir / export_file_name(now);
    if (Status saved = save_export(path, *canvas, job); !saved) return Error{saved.error()};
    return path;
}

std::string export_status_text(const ExportResult& result) {
    if (result) return "Exported " + result->string();
    return "Export failed: " + result.error();
}

}  // namespace plume
