// Feeds arbitrary bytes to the decoders. Besides the sanitizers' findings, a
// decoded image whose buffer does not match its size, whose size differs from
// what the header reader reports, or that passes the decode limit is a fault, and so
// is a decode by rows that gives other rows, another size or another error.
//
// Strongly compressed formats (WebP lossless above all) can describe a picture
// of a hundred million pixels in fifty bytes; decoding it is legitimate and takes
// seconds, which would only slow the search and trip its time-out. Headers over
// kPixelBudget are therefore only checked for the refusal past the limit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/codec.h"

namespace {
constexpr std::uint64_t kPixelBudget = std::uint64_t(1) << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto header = plume::read_image_size(bytes);
    if (header) {
        const std::uint64_t pixels = std::uint64_t(header->width) * header->height;
        if (pixels * 4 > plume::kDecodeLimitBytes) {
            if (plume::decode_image(bytes)) __builtin_trap();
            return 0;
        }
        if (pixels > kPixelBudget) return 0;
    }
    const auto image = plume::decode_image(bytes);
    if (image) {
        if (image->pixels.size() != std::size_t(image->width) * image->height * 4) __builtin_trap();
        if (image->pixels.size() > plume::kDecodeLimitBytes) __builtin_trap();
        if (!header || header->width != image->width || header->height != image->height) __builtin_trap();
    }
    std::vector<std::uint8_t> rows;
    const auto by_rows = plume::decode_image_rows(bytes, [&](const std::uint8_t* first, std::uint32_t count, std::size_t stride) {
        rows.insert(rows.end(), first, first + count * stride);
    });
    if (by_rows) {
        if (bool(*by_rows) != bool(image)) __builtin_trap();
        if (!image) {
            if (by_rows->error() != image.error()) __builtin_trap();
        } else if (by_rows->value().width != image->width || by_rows->value().height != image->height ||
                   rows != image->pixels) {
            __builtin_trap();
        }
    }
    return 0;
}
