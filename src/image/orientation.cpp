/*
 * Reads the EXIF Orientation value from JPEG, PNG or WebP bytes and rearranges decoded RGBA pixels
 * into the upright picture. file_orientation first walks the container with find_exif_block to the
 * TIFF-structured block, then exif_orientation reads IFD0 of that block; any failure along the way
 * gives kUpright. apply_orientation swaps pixels inside the buffer for the mirrors and the half
 * turn. For the four axis-swapping values it maps each upright pixel to its stored place through
 * SourceOf, then either fills a second buffer tile by tile or walks permutation cycles in the one
 * buffer, depending on copy_budget.
 */
#include "image/orientation.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace plume {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes bytes, std::string_view prefix) {
    // The size test comes first, so memcmp never reads past the span.
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Reads TIFF integers in the block's own byte order.
struct TiffReader {
    Bytes bytes;
    bool big_endian = false;
    // No bounds check here: callers keep at + 2, or at + 4 for u32, within bytes.
    std::uint32_t u16(std::size_t at) const {
        const std::uint8_t* p = bytes.data() + at;
        return big_endian ? be16(p) : std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    }
    std::uint32_t u32(std::size_t at) const {
        const std::uint8_t* p = bytes.data() + at;
        return big_endian ? be32(p) : le32(p);
    }
};

constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kTypeShort = 3;
constexpr std::uint32_t kTypeLong = 4;

// JPEG: the first APP1 segment that starts "Exif\0\0", before the first scan.
Bytes jpeg_exif(Bytes bytes) {
    const std::size_t n = bytes.size();
    // Needs the SOI marker FF D8 at the start and room for at least one marker after it.
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return {};
    std::size_t pos = 2;
    while (pos < n) {
        if (bytes[pos] != 0xFF) return {};  // not a marker: leave the rest to the decoder
        while (pos < n && bytes[pos] == 0xFF) ++pos;  // fill bytes
        if (pos >= n) return {};
        const std::uint8_t marker = bytes[pos++];
        if (marker == 0xDA || marker == 0xD9) return {};  // start of scan, end of image
        // Restart markers and TEM carry no length field, so the walk moves straight to the next
        // marker.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
        if (n - pos < 2) return {};
        const std::size_t length = be16(bytes.data() + pos);
        // The length counts its own two bytes, so 16 means 14 payload bytes. Below 2, the
        // subtraction in the next line would wrap.
        if (length < 2 || length > n - pos) return {};
        const Bytes payload = bytes.subspan(pos + 2, length - 2);
        if (marker == 0xE1 && starts_with(payload, std::string_view("Exif\0\0", 6))) return payload.subspan(6);
        pos += length;
    }
    return {};
}

// PNG: the eXIf chunk's data, wherever it stands before IEND.
Bytes png_exif(Bytes bytes) {
    const std::size_t n = bytes.size();
    if (!starts_with(bytes, "\x89PNG\r\n\x1a\n")) return {};
    std::size_t pos = 8;
    // Each chunk carries 12 bytes besides its data: length, type and CRC.
    while (n - pos >= 12) {
        const std::size_t length = be32(bytes.data() + pos);
        const Bytes type = bytes.subspan(pos + 4, 4);
        // The loop condition keeps n - pos - 12 from wrapping.
        if (length > n - pos - 12) return {};  // runs past the file (its CRC included)
        if (starts_with(type, "eXIf")) return bytes.subspan(pos + 8, length);
        if (starts_with(type, "IEND")) return {};
        pos += 12 + length;
    }
    return {};
}

// WebP: the EXIF chunk of the RIFF container.
Bytes webp_exif(Bytes bytes) {
    if (bytes.size() < 12 || !starts_with(bytes, "RIFF") || !starts_with(bytes.subspan(8), "WEBP")) return {};
    // The RIFF size counts from byte 8. The end is clamped to the bytes actually present.
    const std::size_t end = std::min<std::size_t>(bytes.size(), std::size_t(8) + le32(bytes.data() + 4));
    std::size_t pos = 12;
    // end >= pos is tested first because the padding byte can step pos past end, and end - pos
    // would then wrap.
    while (end >= pos && end - pos >= 8) {
        const std::size_t size = le32(bytes.data() + pos + 4);
        if (size > end - pos - 8) return {};
        if (starts_with(bytes.subspan(pos), "EXIF")) return bytes.subspan(pos + 8, size);
        // A 5-byte chunk moves pos by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);  // chunks are padded to an even size
    }
    return {};
}

// Where the stored pixel shown at upright (x, y) lies, for a stored image w x h.
struct SourceOf {
    ExifOrientation o;
    std::uint32_t w, h;
    // For orientation 6 with stored w = 4 and h = 3, the upright picture is 3 x 4, and upright (0,
    // 0) takes stored (0, 2), the bottom-left. Value 1 and any value outside 1 to 8 give the
    // identity.
    std::pair<std::uint32_t, std::uint32_t> operator()(std::uint32_t x, std::uint32_t y) const {
        switch (o) {
            case 2: return {w - 1 - x, y};
            case 3: return {w - 1 - x, h - 1 - y};
            case 4: return {x, h - 1 - y};
            case 5: return {y, x};
            case 6: return {y, h - 1 - x};
            case 7: return {w - 1 - y, h - 1 - x};
            case 8: return {w - 1 - y, x};
            default: return {x, y};
        }
    }
};

using Pixel = std::uint32_t;  // one RGBA pixel, moved as a whole

// memcpy moves the four bytes without needing the buffer to be aligned for a uint32_t.
Pixel load(const std::uint8_t* pixels, std::size_t index) {
    Pixel p;
    std::memcpy(&p, pixels + index * 4, 4);
    return p;
}
void store(std::uint8_t* pixels, std::size_t index, Pixel p) { std::memcpy(pixels + index * 4, &p, 4); }

void mirror_rows(RgbaImage& image) {
    std::uint8_t* px = image.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::size_t a = std::size_t(y) * image.width;
        std::size_t b = a + image.width - 1;
        // a and b meet in the middle; an odd width leaves the centre pixel where it is.
        for (; a < b; ++a, --b) {
            const Pixel pa = load(px, a);
            store(px, a, load(px, b));
            store(px, b, pa);
        }
    }
}

void swap_rows_top_to_bottom(RgbaImage& image) {
    const std::size_t stride = std::size_t(image.width) * 4;
    std::vector<std::uint8_t> row(stride);
    // One row of scratch serves every swap. An odd height leaves the middle row in place.
    for (std::uint32_t top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = image.pixels.data() + stride * top;
        std::uint8_t* b = image.pixels.data() + stride * bottom;
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
}

void half_turn(RgbaImage& image) {
    std::uint8_t* px = image.pixels.data();
    const std::size_t count = std::size_t(image.width) * image.height;
    // Reversing the whole pixel order is a half turn, as in rotate_quarter_turns.
    for (std::size_t a = 0, b = count - 1; a < b; ++a, --b) {
        const Pixel pa = load(px, a);
        store(px, a, load(px, b));
        store(px, b, pa);
    }
}

// The transposing orientations into a new buffer, in tiles so that both the rows
// read and the rows written stay in the cache.
void transpose_into_copy(RgbaImage& image, const SourceOf& source) {
    // The upright picture is the stored height wide and the stored width tall.
    const std::uint32_t dw = image.height;
    const std::uint32_t dh = image.width;
    RgbaImage out(dw, dh);
    constexpr std::uint32_t kTile = 64;
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = out.pixels.data();
    // Tiles are 64 x 64 pixels of the output, 16 KiB of it at a time.
    for (std::uint32_t ty = 0; ty < dh; ty += kTile) {
        const std::uint32_t y_end = std::min(dh, ty + kTile);
        for (std::uint32_t tx = 0; tx < dw; tx += kTile) {
            const std::uint32_t x_end = std::min(dw, tx + kTile);
            for (std::uint32_t y = ty; y < y_end; ++y) {
                for (std::uint32_t x = tx; x < x_end; ++x) {
                    const auto [sx, sy] = source(x, y);
                    store(dst, std::size_t(y) * dw + x, load(src, std::size_t(sy) * image.width + sx));
                }
            }
        }
    }
    image = std::move(out);
}

// The same within the one buffer: every pixel is moved along the cycle of the
// permutation it belongs to, a bitmap marking the places already written.
void transpose_in_place(RgbaImage& image, const SourceOf& source) {
    const std::uint32_t dw = image.height;
    const std::size_t count = std::size_t(image.width) * image.height;
    // One bit per pixel against four bytes per pixel, hence the 1/32.
    std::vector<std::uint64_t> done((count + 63) / 64, 0);
    auto is_done = [&](std::size_t i) { return (done[i / 64] >> (i % 64)) & 1u; };
    auto mark = [&](std::size_t i) { done[i / 64] |= std::uint64_t(1) << (i % 64); };
    auto source_index = [&](std::size_t d) {
        const auto [sx, sy] = source(std::uint32_t(d % dw), std::uint32_t(d / dw));
        return std::size_t(sy) * image.width + sx;
    };
    std::uint8_t* px = image.pixels.data();
    // Each slot takes the pixel from source_index(slot). The start pixel is saved first because
    // its slot is the first one overwritten. Stored 2 x 2 under orientation 6 gives the cycle 0 ←
    // 2 ← 3 ← 1 ← 0, and slot 1 receives the saved pixel.
    for (std::size_t start = 0; start < count; ++start) {
        if (is_done(start)) continue;
        const Pixel first = load(px, start);
        std::size_t at = start;
        for (;;) {
            mark(at);
            const std::size_t from = source_index(at);
            if (from == start) {
                store(px, at, first);
                break;
            }
            store(px, at, load(px, from));
            at = from;
        }
    }
    image.width = image.height;
    // A stored 4 x 3 image becomes 3 wide and 12 / 3 = 4 tall.
    image.height = std::uint32_t(count / image.width);
}

}  // namespace

ExifOrientation exif_orientation(std::span<const std::uint8_t> exif) {
    if (starts_with(exif, std::string_view("Exif\0\0", 6))) exif = exif.subspan(6);
    // Eight bytes hold the byte order, the 42 and the IFD0 offset.
    if (exif.size() < 8) return kUpright;
    TiffReader tiff{exif, false};
    if (starts_with(exif, "MM")) {
        tiff.big_endian = true;
    } else if (!starts_with(exif, "II")) {
        return kUpright;
    }
    if (tiff.u16(2) != 42) return kUpright;
    const std::size_t ifd = tiff.u32(4);
    // The entry count needs two bytes at the IFD offset.
    if (ifd > exif.size() || exif.size() - ifd < 2) return kUpright;
    // A count that runs past the block is cut to the entries that are there.
    const std::size_t entries = std::min<std::size_t>(tiff.u16(ifd), (exif.size() - ifd - 2) / 12);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        // The first Orientation entry decides; any later one is never read.
        if (tiff.u16(entry) != kOrientationTag) continue;
        const std::uint32_t type = tiff.u16(entry + 2);
        // A zero count holds no value.
        if (tiff.u32(entry + 4) < 1) return kUpright;
        std::uint32_t value = 0;
        // A SHORT value sits in the first two bytes of the value field. Types other than SHORT and
        // LONG leave 0, which the range test turns into kUpright.
        if (type == kTypeShort) {
            value = tiff.u16(entry + 8);
        } else if (type == kTypeLong) {
            value = tiff.u32(entry + 8);
        }
        return value >= 1 && value <= 8 ? ExifOrientation(value) : kUpright;
    }
    return kUpright;
}

std::span<const std::uint8_t> find_exif_block(std::span<const std::uint8_t> bytes, ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg: return jpeg_exif(bytes);
        case ImageFormat::Png: return png_exif(bytes);
        case ImageFormat::WebP: return webp_exif(bytes);
        // Other formats carry no block this code looks for.
        default: return {};
    }
}

ExifOrientation file_orientation(std::span<const std::uint8_t> bytes, ImageFormat format) {
    const Bytes block = find_exif_block(bytes, format);
    // An empty block gives kUpright without parsing.
    return block.empty() ? kUpright : exif_orientation(block);
}

bool orientation_swaps_axes(ExifOrientation orientation) { return orientation >= 5 && orientation <= 8; }

ImageSize oriented_size(ImageSize stored, ExifOrientation orientation) {
    if (orientation_swaps_axes(orientation)) std::swap(stored.width, stored.height);
    return stored;
}

void apply_orientation(RgbaImage& image, ExifOrientation orientation, std::size_t copy_budget) {
    // Every helper indexes by width * height, so a buffer of any other size is left untouched.
    if (image.empty() || image.pixels.size() != std::size_t(image.width) * image.height * 4) return;
    switch (orientation) {
        case 2: mirror_rows(image); return;
        case 3: half_turn(image); return;
        case 4: swap_rows_top_to_bottom(image); return;
        case 5:
        case 6:
        case 7:
        case 8: {
            const SourceOf source{orientation, image.width, image.height};
            // At most half the budget for the image keeps the image and its copy together within
            // copy_budget. With a budget of 100 MB, a 50 MB image is copied and a 60 MB one is
            // rearranged in place.
            if (image.pixels.size() <= copy_budget / 2) {
                transpose_into_copy(image, source);
            } else {
                transpose_in_place(image, source);
            }
            return;
        }
        // Value 1 and anything outside 1 to 8 leave the pixels as they are.
        default: return;
    }
}

}  // namespace plume
