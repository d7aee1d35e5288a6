#include "app/jobs/view_images.h"

#include <thread>
#include <utility>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "image/codec.h"
#include "image/ops.h"

namespace plume {

std::string_view analysis_name(ViewMode mode) {
    const auto value = std::uint8_t(mode);
    if (value > std::uint8_t(ViewMode::Squint)) return {};
    return analysis_name(Analysis(value));
}

std::string view_texture_key(ViewMode mode, std::string_view file) {
    std::string key(file);
    if (mode == ViewMode::Plain) return key;
    if (mode == ViewMode::Gray) return key + "#gray";
    key += '#';
    key += analysis_name(mode);
    return key;
}

PixelSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    if (width <= limit && height <= limit) return {width, height};
    // The longer side becomes the limit; the shorter one is scaled by the same exact
    // ratio and rounded half away from zero.
    auto scale = [limit](std::uint64_t side, std::uint64_t longer) {
        const std::uint64_t rounded = (2 * side * limit + longer) / (2 * longer);
        return std::uint32_t(rounded < 1 ? 1 : rounded);
    };
    if (width >= height) return {limit, scale(height, width)};
    return {scale(width, height), limit};
}

void premultiply_alpha(RgbaImage& image) {
    std::uint8_t* p = image.pixels.data();
    const std::size_t n = image.pixels.size() / 4;
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        // The exact quotient never ends in .5 (255 is odd), so +127 rounds to nearest.
        p[0] = std::uint8_t((p[0] * a + 127) / 255);
        p[1] = std::uint8_t((p[1] * a + 127) / 255);
        p[2] = std::uint8_t((p[2] * a + 127) / 255);
    }
}

std::ptrdiff_t DecodeSlots::machine_cores() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : std::ptrdiff_t(n);
}

namespace {

RgbaImage reduced_to(const RgbaImage& image, std::uint32_t limit) {
    const PixelSize size = fit_within(image.width, image.height, limit);
    return thumbnail(image, size.width, size.height);
}

}  // namespace

ViewImageResult build_view_image(const std::filesystem::path& path, ViewMode mode) {
    Result<std::string> bytes = read_whole_file(path);
    if (!bytes) return Error{bytes.error()};
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    Result<RgbaImage> decoded = decode_image(data);
    if (!decoded) return Error{decoded.error()};
    std::string().swap(*bytes);  // the file's bytes are not needed any more

    RgbaImage image = std::move(*decoded);
    if (image.width > kViewTextureLimit || image.height > kViewTextureLimit) {
        image = reduced_to(image, kViewTextureLimit);
    }
    ViewImage out;
    if (mode == ViewMode::Plain) {
        const bool small = image.width <= kPickerCopyLimit && image.height <= kPickerCopyLimit;
        out.picker = small ? image : reduced_to(image, kPickerCopyLimit);
    }
    // The plain view (and None, which shows as plain) is the image itself: moving it
    // spares a copy of up to 64 MiB per job.
    if (mode == ViewMode::Plain || mode == ViewMode::None) {
        out.view = std::move(image);
    } else {
        out.view = apply_view_mode(image, mode);
        image = RgbaImage();
    }
    premultiply_alpha(out.view);
    return out;
}

void run_view_image_job(ViewImageRequest request) {
    DecodeSlots::Held slot(*request.slots);
    ViewImageResult result = build_view_image(request.path, request.mode);
    ViewImageReply reply{std::move(request.key), std::move(request.file), std::move(result), request.slots,
                         std::move(slot)};
    request.sender.send(std::move(reply));
    request.repaint.request_repaint();
}

}  // namespace plume
