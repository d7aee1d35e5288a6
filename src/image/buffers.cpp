#include "image/buffers.h"

#include "image/parallel.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace plume {
namespace {

// Below this a buffer is not worth a system call.
constexpr std::size_t kHugeThreshold = std::size_t(4) << 20;

void advise_huge(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < kHugeThreshold) return;
    const std::uintptr_t page = 4096;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    // Only advice: when the system declines, the buffer works as before.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// The first touch of fresh memory costs the system far more than writing it
// afterwards, so a large buffer is first touched by all cores, a page each.
// Only the allocation's own bytes are written.
constexpr std::size_t kTouchPerWorker = std::size_t(4) << 20;

void touch_pages(void* data, std::size_t bytes) {
    if (bytes < kHugeThreshold) return;
    volatile std::uint8_t* p = static_cast<std::uint8_t*>(data);
    constexpr std::size_t kPage = 4096;
    parallel_ranges(bytes, useful_workers(bytes, kTouchPerWorker, all_cores()), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; i += kPage) p[i] = 0;
    });
}

// reserve() allocates without touching the memory, so the advice comes before
// the first touch faults the pages in.
template <typename T>
std::vector<T> zeroed(std::size_t n) {
    std::vector<T> v;
    v.reserve(n);
    advise_huge(v.data(), n * sizeof(T));
    touch_pages(v.data(), n * sizeof(T));
    v.resize(n);
    return v;
}

}  // namespace

RgbaImage new_rgba_image(std::uint32_t width, std::uint32_t height) {
    RgbaImage image;
    image.pixels = zeroed<std::uint8_t>(std::size_t(width) * height * 4);
    image.width = width;
    image.height = height;
    return image;
}

RgbaImage copy_rgba_image(const RgbaImage& image) {
    RgbaImage copy;
    copy.pixels.reserve(image.pixels.size());
    advise_huge(copy.pixels.data(), image.pixels.size());
    touch_pages(copy.pixels.data(), image.pixels.size());
    copy.pixels.assign(image.pixels.begin(), image.pixels.end());
    copy.width = image.width;
    copy.height = image.height;
    return copy;
}

ScratchFloats::ScratchFloats(std::size_t n) : data_(new float[n]) {
    advise_huge(data_.get(), n * sizeof(float));
}

std::vector<float> new_float_buffer(std::size_t n) { return zeroed<float>(n); }

std::vector<std::uint8_t> new_byte_buffer(std::size_t n) { return zeroed<std::uint8_t>(n); }

}  // namespace plume
