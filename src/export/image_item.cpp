#include "export/item_drawing.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "base/files.h"
#include "board/board_folder.h"
#include "export/export_job.h"
#include "export/rounding.h"
#include "filters/view_mode.h"
#include "image/codec.h"
#include "image/ops.h"

namespace plume {
namespace {

// Stored images carry the extension of their format; a name whose extension
// names no format is left to the decoder to recognise from the bytes.
std::optional<ImageFormat> format_of_name(const std::string& file) {
    std::string extension = std::filesystem::path(file).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return format_from_extension(extension);
}

}  // namespace

CropPixels crop_pixels(std::uint32_t width, std::uint32_t height, const CropRect& crop) {
    const float wi = float(width), hi = float(height);
    CropPixels c;
    c.x = round_to<std::uint32_t>(wi * crop.min_x);
    c.y = round_to<std::uint32_t>(hi * crop.min_y);
    c.width = std::max<std::uint32_t>(1, round_to<std::uint32_t>(wi * (crop.max_x - crop.min_x)));
    c.height = std::max<std::uint32_t>(1, round_to<std::uint32_t>(hi * (crop.max_y - crop.min_y)));
    c.x = std::min(c.x, width);
    c.y = std::min(c.y, height);
    c.width = std::min(c.width, width - c.x);
    c.height = std::min(c.height, height - c.y);
    return c;
}

Status draw_image_item(RgbaImage& canvas, const Item& item, const PixelRect& rect,
                       const std::filesystem::path& images_dir, const CancelToken& cancel) {
    // A file name that leads out of the images folder is never opened.
    if (Status named = check_image_file_name(item.file); !named) return Error{named.error()};
    // Each step below may take a good part of a second on a large photo.
    const auto cancelled = [] { return Error{std::string(kExportCancelled)}; };
    RgbaImage image;
    {
        auto bytes = read_file_bytes(images_dir / item.file);
        if (!bytes) return Error{item.file + ": " + bytes.error()};
        if (cancel.cancelled()) return cancelled();
        auto decoded = decode_image(*bytes, format_of_name(item.file));
        if (!decoded) return Error{item.file + ": " + decoded.error()};
        image = std::move(decoded).value();
    }  // the file's bytes go before the views are made

    // Each step replaces the picture, so at most two full-size copies live at once.
    // The plain view of a decoded RGBA image is the image itself.
    if (const ViewMode mode = view_mode_of(item); mode != ViewMode::Plain) {
        if (cancel.cancelled()) return cancelled();
        image = apply_view_mode(image, mode);
    }
    if (item.crop != CropRect{0.0f, 0.0f, 1.0f, 1.0f}) {
        const CropPixels c = crop_pixels(image.width, image.height, item.crop);
        image = crop(image, c.x, c.y, c.width, c.height);
    }
    // A crop that starts at the far edge keeps no pixels: nothing to draw.
    if (image.empty()) return {};
    if (cancel.cancelled()) return cancelled();
    if (const unsigned turns = item.rotation & 3u; turns != 0) image = rotate_quarter_turns(image, turns);
    if (item.flip_x) image = flip_horizontal(image);
    if (cancel.cancelled()) return cancelled();
    // A rectangle larger than any canvas only comes from broken coordinates (a NaN
    // position with a huge size); it is held at the canvas limit rather than
    // resampled to billions of pixels.
    const auto limit = [](std::uint32_t side) { return std::min<std::uint32_t>(side, 8192); };
    const std::uint32_t w = limit(rect.width), h = limit(rect.height);
    if (image.width != w || image.height != h) {
        image = resize_exact(image, w, h, ResizeFilter::CatmullRom);
        if (cancel.cancelled()) return cancelled();
    }
    blend_over(canvas, image, rect.x, rect.y);
    return {};
}

}  // namespace plume
