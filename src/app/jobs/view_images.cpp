#include "app/jobs/view_images.h"

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "base/files.h"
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

std::uint64_t DecodeSlots::machine_memory_budget() {
    constexpr std::uint64_t kAtLeast = std::uint64_t(1) << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return kAtLeast;
    return std::max(kAtLeast, std::uint64_t(pages) * std::uint64_t(page_size) / 4);
}

void DecodeSlots::Held::reserve_memory(std::uint64_t bytes) {
    if (!owner_ || bytes == 0) return;
    DecodeSlots& slots = *owner_;
    std::unique_lock lock(slots.mutex_);
    const std::uint64_t ticket = slots.next_ticket_++;
    // A request larger than the whole budget is let in once nothing else is held.
    slots.changed_.wait(lock, [&] {
        return ticket == slots.serving_ && (slots.in_use_ == 0 || slots.in_use_ + bytes <= slots.budget_);
    });
    ++slots.serving_;
    slots.in_use_ += bytes;
    memory_ += bytes;
    lock.unlock();
    slots.changed_.notify_all();  // the next ticket may fit too
}

void DecodeSlots::Held::release() {
    if (!owner_) return;
    if (memory_ > 0) {
        {
            std::lock_guard lock(owner_->mutex_);
            owner_->in_use_ -= memory_;
        }
        owner_->changed_.notify_all();
        memory_ = 0;
    }
    owner_->slots_.release();
    owner_ = nullptr;
}

std::uint64_t view_memory_estimate(std::uint32_t width, std::uint32_t height, std::uint64_t file_bytes) {
    const auto rgba = [](PixelSize size) { return std::uint64_t(size.width) * size.height * 4; };
    const std::uint64_t decoded = rgba({width, height});
    const std::uint64_t view = rgba(fit_within(width, height, kViewTextureLimit));
    const std::uint64_t picker = rgba(fit_within(width, height, kPickerCopyLimit));
    return file_bytes + decoded + 2 * view + picker;
}

namespace {

RgbaImage reduced_to(const RgbaImage& image, std::uint32_t limit) {
    const PixelSize size = fit_within(image.width, image.height, limit);
    return thumbnail(image, size.width, size.height);
}

}  // namespace

ViewImageResult build_view_image(const std::filesystem::path& path, ViewMode mode, DecodeSlots::Held* slot) {
    Result<std::string> bytes = read_whole_file(path);
    if (!bytes) return Error{bytes.error()};
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    if (slot) {
        const Result<ImageSize> size = read_image_size(data);
        slot->reserve_memory(size ? view_memory_estimate(size->width, size->height, data.size())
                                  : data.size() + kDecodeLimitBytes);
    }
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
    ViewImageResult result = build_view_image(request.path, request.mode, &slot);
    ViewImageReply reply{std::move(request.key), std::move(request.file), std::move(result), request.slots,
                         std::move(slot)};
    request.sender.send(std::move(reply));
    request.repaint.request_repaint();
}

}  // namespace plume
