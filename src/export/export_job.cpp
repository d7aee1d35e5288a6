#include "export/export_job.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "export/pixel_canvas.h"
#include "export/export_layout.h"
#include "export/item_drawing.h"
#include "export/text.h"
#include "export/watermark.h"
#include "image/codec.h"

namespace plume {

Result<RgbaImage> render_export(std::span<const Item> items, const std::filesystem::path& images_dir,
                                const Watermark& watermark, TextFallback fallback) {
    if (items.empty()) return Error{"nothing to export"};
    const ExportLayout layout = compute_export_layout(items);
    RgbaImage canvas = make_export_canvas(layout.width, layout.height);

    auto font = parse_export_font(fallback);
    if (!font) return Error{"the export font cannot be read: " + font.error()};

    // Frames go below everything else; both groups keep their board order.
    std::vector<const Item*> order;
    order.reserve(items.size());
    for (const Item& item : items) order.push_back(&item);
    std::stable_partition(order.begin(), order.end(), [](const Item* item) {
        return std::holds_alternative<kind::Frame>(item->kind);
    });

    const ExportSizes sizes = export_sizes(layout.scale);
    NoteTextMeasure note_measure;
    for (const Item* item : order) {
        const PixelRect rect = item_pixel_rect(layout, *item);
        if (std::holds_alternative<kind::Image>(item->kind)) {
            if (Status drawn = draw_image_item(canvas, *item, rect, images_dir); !drawn) {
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

    // The watermark gets a freshly parsed font, as the items' font may hold many
    // cached outlines by now.
    auto stamp_font = parse_export_font(fallback);
    if (!stamp_font) return Error{"the export font cannot be read: " + stamp_font.error()};
    draw_watermark(canvas, *stamp_font, watermark);
    return canvas;
}

std::string export_file_name(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto seconds = std::max(floor<std::chrono::seconds>(now.time_since_epoch()), std::chrono::seconds(0));
    const sys_days day = floor<days>(sys_seconds(seconds));
    const year_month_day date(day);
    const hh_mm_ss time(sys_seconds(seconds) - day);
    char name[64];
    std::snprintf(name, sizeof name, "plumedeck-%04d-%02u-%02u-%02d%02d%02d.png", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return name;
}

ExportResult export_png(const ExportJob& job, std::chrono::system_clock::time_point now) {
    auto canvas = render_export(job.items, job.images_dir, job.watermark);
    if (!canvas) return Error{canvas.error()};

    std::error_code ec;
    std::filesystem::create_directories(job.export_dir, ec);
    if (ec) return Error{ec.message()};

    const std::filesystem::path path = job.export_dir / export_file_name(now);
    if (Status written = write_png(path, *canvas); !written) return Error{written.error()};
    return path;
}

void run_export_job(ExportJob job) {
    job.reply.send(export_png(job, std::chrono::system_clock::now()));
}

std::string export_status_text(const ExportResult& result) {
    if (result) return "Exported " + result->string();
    return "Export failed: " + result.error();
}

}  // namespace plume
