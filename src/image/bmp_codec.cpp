// BMP, read here: no library at hand reads every variant that common programs
// write. Headers: Windows 3 (40 bytes), V2 to V5 (52 to 124 bytes), OS/2 1 (12
// bytes, 3-byte palette entries) and OS/2 2 (16 to 64 bytes). Rows bottom-up, or
// top-down for a negative height; 1, 2, 4 and 8 bits through a palette of any
// length, 16 and 32 bits through bit masks (555 and BGRA without them), 24 bits;
// RLE4 and RLE8.
//
// Every read is checked against the header's sizes and the file's length, so no
// byte past the file is ever taken for a pixel, and the RGBA buffer is allocated
// only once check_decode_size has accepted the header's size. Valid variants
// without a decoder here are refused as such (unreadable_kind), not as damage.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "image/buffers.h"
#include "image/decoders.h"

namespace plume::codec {
namespace {

constexpr std::size_t kFileHeaderSize = 14;

enum class Layout { Plain, Rle8, Rle4 };

// One colour channel taken from a pixel value by its mask, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // the mask shifted down; 0 when the pixel has no such channel

    static Channel of(std::uint32_t mask) {
        Channel c;
        c.mask = mask;
        if (mask == 0) return c;
        c.shift = std::countr_zero(mask);
        c.max = mask >> c.shift;
        return c;
    }
    // The nearest 8-bit value to the channel's share of its full scale.
    std::uint8_t get(std::uint32_t pixel) const {
        if (max == 0) return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        if (max == 255) return std::uint8_t(v);
        return std::uint8_t((std::uint64_t(v) * 255 + max / 2) / max);
    }
};

struct BmpHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool top_down = false;
    int bits = 0;
    Layout layout = Layout::Plain;
    Channel red, green, blue, alpha;  // for 16 and 32 bits
    // RGBA, opaque; entries past the file's palette stay opaque black, as do the
    // pixels whose index points past it.
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
    std::size_t pixels_at = 0;  // where the pixel data starts in the file
};

std::uint32_t le(Bytes b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + std::size_t(i)];
    return v;
}

Error too_short() { return damaged("BMP", "it ends too early"); }

Error unreadable(std::string_view what) { return unreadable_kind("BMP", what); }

// The compressions a Windows header names (OS/2 2 headers give 3 and 4 other senses).
enum : std::uint32_t {
    kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6,
    kCmyk = 11, kCmykRle8 = 12, kCmykRle4 = 13,
};

Result<BmpHeader> read_header(Bytes bytes) {
    if (bytes.size() < kFileHeaderSize + 4) return too_short();
    if (bytes[0] != 'B' || bytes[1] != 'M') return damaged("BMP", "it does not start with the BMP signature");
    const std::uint32_t offset = le(bytes, 10, 4);
    const std::uint32_t header_size = le(bytes, 14, 4);
    if (header_size < 12 || (header_size > 12 && header_size < 16)) {
        return damaged("BMP", "its header size is not valid");
    }
    if (bytes.size() - kFileHeaderSize < header_size) return too_short();
    // Windows headers are 40, 52, 56, 108 or 124 bytes; OS/2 2 headers any size from
    // 16 to 64 bytes, laid out as Windows' as far as they go.
    const bool os2_core = header_size == 12;
    const bool os2_v2 = header_size >= 16 && header_size <= 64 && header_size != 40 && header_size != 52 &&
                        header_size != 56;
    const auto field = [&](std::size_t at, int n) -> std::uint32_t {
        return at + std::size_t(n) <= kFileHeaderSize + header_size ? le(bytes, at, n) : 0;
    };

    BmpHeader h;
    std::uint32_t compression = kRgb;
    std::uint32_t colours_used = 0;
    if (os2_core) {
        h.width = le(bytes, 18, 2);
        h.height = le(bytes, 20, 2);
        h.bits = int(le(bytes, 24, 2));
    } else {
        const auto width = std::int32_t(le(bytes, 18, 4));
        const auto height = std::int32_t(le(bytes, 22, 4));
        if (width < 0) return damaged("BMP", "its width is negative");
        h.width = std::uint32_t(width);
        h.top_down = height < 0;
        h.height = h.top_down ? std::uint32_t(0) - std::uint32_t(height) : std::uint32_t(height);
        h.bits = int(le(bytes, 28, 2));
        compression = field(30, 4);
        colours_used = field(46, 4);
    }
    if (h.width == 0 || h.height == 0) return Error{check_decode_size({h.width, h.height}).error()};

    // The valid variants this reader has no decoder for (their bit depth is
    // meaningless or their own), then the bit depths a BMP can have.
    if (os2_v2 && (compression == 3 || compression == 4)) {
        return unreadable(compression == 3 ? "its pixels are Huffman-coded" : "its pixels are 24-bit run-lengths");
    }
    switch (compression) {
        case kJpeg: return unreadable("its pixels are stored as JPEG");
        case kPng: return unreadable("its pixels are stored as PNG");
        case kCmyk:
        case kCmykRle8:
        case kCmykRle4: return unreadable("its pixels are CMYK");
        default: break;
    }
    if (h.bits == 64) return unreadable("it has 64 bits a pixel");
    if (h.bits != 1 && h.bits != 2 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) {
        return damaged("BMP", "its bit depth is not valid (" + std::to_string(h.bits) + ")");
    }

    // Where the palette starts: after the header and, for a 40-byte header with bit
    // masks, after the masks that follow it.
    std::size_t palette_at = kFileHeaderSize + header_size;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    switch (compression) {
        case kRgb:
            if (h.bits == 16) {
                masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
            } else if (h.bits == 32) {
                masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
            }
            break;
        case kRle8:
        case kRle4:
            if (h.bits != (compression == kRle8 ? 8 : 4)) {
                return damaged("BMP", "its compression does not fit its bit depth");
            }
            h.layout = compression == kRle8 ? Layout::Rle8 : Layout::Rle4;
            break;
        case kBitFields:
        case kAlphaBitFields: {
            if (h.bits != 16 && h.bits != 32) return damaged("BMP", "its compression does not fit its bit depth");
            const int count = compression == kAlphaBitFields ? 4 : 3;
            if (header_size >= 52) {
                // The masks are fields of the header itself (the alpha mask from V3 on).
                for (int i = 0; i < 4; ++i) masks[i] = field(54 + 4 * std::size_t(i), 4);
            } else {
                const std::size_t need = 4 * std::size_t(count);
                if (bytes.size() - palette_at < need) return too_short();
                for (int i = 0; i < count; ++i) masks[i] = le(bytes, palette_at + 4 * std::size_t(i), 4);
                palette_at += need;
            }
            break;
        }
        default: return damaged("BMP", "its compression is unknown (" + std::to_string(compression) + ")");
    }
    h.red = Channel::of(masks[0]);
    h.green = Channel::of(masks[1]);
    h.blue = Channel::of(masks[2]);
    h.alpha = Channel::of(masks[3]);

    // The palette: the number of colours the header names, or all an index can
    // reach, and no more than lie between the header and the pixels. Above 8 bits a
    // colour table is only a hint for displays of few colours, and is passed over.
    const std::size_t entry_size = os2_core ? 3 : 4;
    std::size_t entries = colours_used;
    if (h.bits <= 8) {
        const std::size_t reachable = std::size_t(1) << h.bits;
        entries = entries == 0 ? reachable : std::min(entries, reachable);
    }
    if (offset != 0) {
        if (offset < palette_at) return damaged("BMP", "its pixel data starts inside its header");
        entries = std::min<std::size_t>(entries, (offset - palette_at) / entry_size);
        h.pixels_at = offset;
    } else {
        // Some writers leave the offset out: the pixels follow the palette.
        if (entries > (bytes.size() - palette_at) / entry_size) return too_short();
        h.pixels_at = palette_at + entries * entry_size;
    }
    if (h.pixels_at > bytes.size()) return too_short();
    if (h.bits <= 8) {
        for (auto& colour : h.palette) colour = {0, 0, 0, 255};
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* p = bytes.data() + palette_at + i * entry_size;
            h.palette[i] = {p[2], p[1], p[0], 255};
        }
    }
    return h;
}

// ---- uncompressed rows ----------------------------------------------------------

// One stored row into RGBA; true when some pixel's alpha is not 0.
bool read_row(const BmpHeader& h, const std::uint8_t* src, std::uint8_t* out) {
    const std::uint32_t w = h.width;
    switch (h.bits) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const int per_byte = 8 / h.bits;
            const unsigned index_mask = (1u << h.bits) - 1;
            for (std::uint32_t x = 0; x < w; ++x) {
                const int shift = 8 - h.bits * (int(x % std::uint32_t(per_byte)) + 1);
                const unsigned index = (src[x / std::uint32_t(per_byte)] >> shift) & index_mask;
                std::memcpy(out + std::size_t(x) * 4, h.palette[index].data(), 4);
            }
            return true;
        }
        case 24:
            for (std::uint32_t x = 0; x < w; ++x, src += 3, out += 4) {
                out[0] = src[2];
                out[1] = src[1];
                out[2] = src[0];
                out[3] = 255;
            }
            return true;
        default: {
            const int size = h.bits / 8;
            bool any_alpha = false;
            for (std::uint32_t x = 0; x < w; ++x, src += size, out += 4) {
                const std::uint32_t v = size == 2 ? le(Bytes(src, 2), 0, 2) : le(Bytes(src, 4), 0, 4);
                out[0] = h.red.get(v);
                out[1] = h.green.get(v);
                out[2] = h.blue.get(v);
                out[3] = h.alpha.max ? h.alpha.get(v) : 255;
                any_alpha |= out[3] != 0;
            }
            return any_alpha;
        }
    }
}

std::uint64_t stride_of(const BmpHeader& h) { return (std::uint64_t(h.width) * std::uint64_t(h.bits) + 31) / 32 * 4; }

// Whether the file holds every row. The last row's padding may be missing: it holds
// no pixel. The header's sizes have passed check_decode_size, so nothing overflows.
bool plain_rows_fit(const BmpHeader& h, Bytes bytes) {
    const std::uint64_t need = stride_of(h) * (h.height - 1) + (std::uint64_t(h.width) * std::uint64_t(h.bits) + 7) / 8;
    return bytes.size() - h.pixels_at >= need;
}

void read_plain(const BmpHeader& h, Bytes bytes, RgbaImage& out) {
    const std::uint64_t stride = stride_of(h);
    bool any_alpha = false;
    for (std::uint32_t row = 0; row < h.height; ++row) {
        const std::uint32_t y = h.top_down ? row : h.height - 1 - row;
        any_alpha |= read_row(h, bytes.data() + h.pixels_at + stride * row, out.at(0, y));
    }
    // An alpha channel of nothing but zeros is one the writer never filled (as in
    // most 32-bit files): the picture is opaque, as common readers show it.
    if (!any_alpha) {
        for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    }
}

// ---- run-length rows ------------------------------------------------------------

// RLE8 and RLE4: runs of one index (RLE4: two alternating), literal runs padded to
// two bytes, and escapes for the end of a row, the end of the picture and a jump
// ahead. Pixels the data never reaches (after a jump, an early end of row or end of
// picture) are left transparent black, as web browsers show them. Runs past the end
// of a row are cut there, as common readers do; pixels below the last row, or data
// that ends before the picture does, are damage.
Status read_rle(const BmpHeader& h, Bytes bytes, RgbaImage& out) {
    const bool four = h.layout == Layout::Rle4;
    std::size_t pos = h.pixels_at;
    std::uint64_t x = 0, row = 0;  // wide enough for any sum of runs and jumps
    const auto put = [&](unsigned index) {
        if (x < h.width) {
            const std::uint32_t y = h.top_down ? std::uint32_t(row) : h.height - 1 - std::uint32_t(row);
            std::memcpy(out.at(std::uint32_t(x), y), h.palette[index].data(), 4);
        }
        ++x;
    };
    const Error past_the_picture = damaged("BMP", "its run-length data runs past the end of the picture");
    for (;;) {
        if (bytes.size() - pos < 2) {
            // Data that stops after the last pixel without its end code is whole.
            const bool complete = row >= h.height || (row + 1 == h.height && x >= h.width);
            return complete ? Status{} : Status{too_short()};
        }
        const std::uint8_t count = bytes[pos], value = bytes[pos + 1];
        pos += 2;
        if (count > 0) {
            if (row >= h.height) return past_the_picture;
            const unsigned n = std::min<unsigned>(count, unsigned(std::max<std::uint64_t>(x, h.width) - x));
            for (unsigned i = 0; i < n; ++i) put(four ? (i & 1 ? value & 15u : unsigned(value) >> 4) : value);
            x += count - n;
            continue;
        }
        switch (value) {
            case 0:  // end of row
                x = 0;
                ++row;
                break;
            case 1:  // end of picture
                return {};
            case 2:  // jump right and down
                if (bytes.size() - pos < 2) return too_short();
                x += bytes[pos];
                row += bytes[pos + 1];
                pos += 2;
                break;
            default: {  // `value` indices as they are, padded to two bytes
                const std::size_t length = four ? (std::size_t(value) + 1) / 2 : value;
                if (bytes.size() - pos < length) return too_short();
                if (row >= h.height) return past_the_picture;
                for (unsigned i = 0; i < value; ++i) {
                    const std::uint8_t b = bytes[pos + (four ? i / 2 : i)];
                    put(four ? (i & 1 ? b & 15u : unsigned(b) >> 4) : b);
                }
                pos += std::min(length + (length & 1), bytes.size() - pos);
                break;
            }
        }
    }
}

}  // namespace

Result<ImageSize> bmp_size(Bytes bytes) {
    Result<BmpHeader> header = read_header(bytes);
    if (!header) return Error{header.error()};
    return ImageSize{header->width, header->height};
}

Result<RgbaImage> decode_bmp(Bytes bytes) {
    Result<BmpHeader> header = read_header(bytes);
    if (!header) return Error{header.error()};
    const BmpHeader& h = *header;
    if (Status s = check_decode_size({h.width, h.height}); !s) return Error{s.error()};
    if (h.layout == Layout::Plain) {
        // Refused before the buffer is allocated when the rows are not all there.
        if (!plain_rows_fit(h, bytes)) return too_short();
        RgbaImage out = new_rgba_image(h.width, h.height);
        read_plain(h, bytes, out);
        return out;
    }
    RgbaImage out = new_rgba_image(h.width, h.height);
    if (Status s = read_rle(h, bytes, out); !s) return Error{s.error()};
    return out;
}

}  // namespace plume::codec
