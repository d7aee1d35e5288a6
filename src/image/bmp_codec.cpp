// BMP through stb_image, compiled here with its BMP reader only, so that no other
// format of stb's can be reached through this path.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/buffers.h"
#include "image/decoders.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#endif
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plume::codec {
namespace {

struct StbFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

int length_of(Bytes bytes) {
    // stb takes an int length; longer inputs are cut, which no valid BMP needs.
    return bytes.size() > std::size_t(INT32_MAX) ? INT32_MAX : int(bytes.size());
}

std::uint32_t le(Bytes b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + std::size_t(i)];
    return v;
}

// stb reads zeros past the end of its input, so a short file would decode (slowly,
// for a large header size) into a picture that is mostly made up. An uncompressed
// BMP must hold all its rows.
Status check_complete(Bytes bytes) {
    if (bytes.size() < 26) return damaged("BMP", "it ends too early");
    const std::uint64_t offset = le(bytes, 10, 4);
    const std::uint32_t header = le(bytes, 14, 4);
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0;
    if (header == 12) {
        width = le(bytes, 18, 2);
        height = le(bytes, 20, 2);
        bits = le(bytes, 24, 2);
    } else {
        if (bytes.size() < 34) return damaged("BMP", "it ends too early");
        width = std::int32_t(le(bytes, 18, 4));
        height = std::int32_t(le(bytes, 22, 4));
        bits = le(bytes, 28, 2);
        compression = le(bytes, 30, 4);
    }
    // Plain pixels or pixels with bit masks; stb has no reader for the run-length,
    // JPEG and PNG variants and would take an unknown value for plain pixels.
    if (compression != 0 && compression != 3 && compression != 6) {
        return damaged("BMP", "its compression is not supported");
    }
    if (width <= 0 || height == 0 || bits == 0 || bits > 32) return {};
    const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    const std::uint64_t rows = std::uint64_t(height < 0 ? -height : height);
    if (bytes.size() < offset + stride * rows) return damaged("BMP", "it ends too early");
    return {};
}

std::string_view failure_text() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "";
}

}  // namespace

Result<ImageSize> bmp_size(Bytes bytes) {
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(bytes.data(), length_of(bytes), &w, &h, &comp) || w <= 0 || h <= 0) {
        return damaged("BMP", failure_text());
    }
    return ImageSize{std::uint32_t(w), std::uint32_t(h)};
}

Result<RgbaImage> decode_bmp(Bytes bytes) {
    if (Status s = check_complete(bytes); !s) return Error{s.error()};
    auto size = bmp_size(bytes);
    if (!size) return Error{size.error()};
    if (Status s = check_decode_size(*size); !s) return Error{s.error()};
    int w = 0, h = 0, comp = 0;
    std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(bytes.data(), length_of(bytes), &w, &h, &comp, 4));
    if (!pixels) return damaged("BMP", failure_text());
    if (std::uint32_t(w) != size->width || std::uint32_t(h) != size->height) {
        return damaged("BMP", "its size is inconsistent");
    }
    RgbaImage out = new_rgba_image(size->width, size->height);
    std::memcpy(out.pixels.data(), pixels.get(), out.pixels.size());
    return out;
}

}  // namespace plume::codec
