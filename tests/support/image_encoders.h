#pragma once
// Writers of small test images in every format the decoders read, built on the
// formats' own libraries (or by hand for BMP), so tests make their fixtures.

#include <cstdint>
#include <optional>
#include <vector>

#include "image/image.h"

namespace plume::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes jpeg_bytes(const RgbaImage& image, int quality = 95, bool gray = false);
// Progressive, without chroma subsampling.
Bytes progressive_jpeg_bytes(const RgbaImage& image);
// An Adobe CMYK JPEG whose four bytes a pixel are the stored (inverted) inks.
Bytes cmyk_jpeg_bytes(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& cmyk);
// The image must have at most 255 colours; fully transparent pixels use a
// transparent index. `frame` places the image on a larger logical screen.
struct GifLayout {
    std::uint32_t screen_width = 0, screen_height = 0;  // 0: the image's own size
    std::uint32_t left = 0, top = 0;
    bool interlaced = false;
};
Bytes gif_bytes(const std::vector<RgbaImage>& frames, const GifLayout& layout = {});
Bytes webp_lossless_bytes(const RgbaImage& image);
Bytes webp_lossy_bytes(const RgbaImage& image, float quality = 90);
Bytes animated_webp_bytes(const std::vector<RgbaImage>& frames);
// Uncompressed bottom-up BMP with 24 (alpha dropped) or 32 bits a pixel.
Bytes bmp_bytes(const RgbaImage& image, int bits);

// A BMP of any variant from its parts, written as given with its sizes and offset
// filled in. `header_size` 12 is the OS/2 1 header (16-bit sizes, 3-byte palette
// entries); any other writes the Windows layout as far as that size goes (40, 52,
// 56, 108, 124; OS/2 2 headers are 16 to 64 bytes).
struct RawBmp {
    std::uint32_t header_size = 40;
    std::int32_t width = 0, height = 0;  // a negative height stores the rows top-down
    int bits = 24;
    std::uint32_t compression = 0;       // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields, ...
    std::vector<std::uint32_t> masks{};  // red, green, blue (alpha): in the header from 52 bytes on, else after it
    std::vector<Rgb> palette{};
    std::uint32_t colours_used = 0;      // the header's count of palette entries
    std::size_t gap = 0;                 // bytes of 0xEE between the palette and the pixels
    std::vector<std::uint8_t> pixels{};  // as stored: padded rows, or run-length codes
};
Bytes raw_bmp_bytes(const RawBmp& bmp);

// A PNG written with libpng's streaming writer in any colour type and bit depth:
// `rows` holds the packed rows exactly as PNG stores them (before filtering).
struct RawPng {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 8;
    int color_type = 0;  // PNG_COLOR_TYPE_*
    bool interlaced = false;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> palette;  // RGB triples
    std::vector<std::uint8_t> trns;     // palette alphas, or the 2/6 bytes of the key colour
    int gamma = 0;                      // a gAMA chunk of this value (gamma x 100000), 0 for none
};
Bytes raw_png_bytes(const RawPng& png);

// A TIFF-structured EXIF block (without the "Exif\0\0" prefix) whose first IFD holds
// an ImageWidth entry and then the Orientation tag with `orientation`, in little- or
// big-endian byte order.
Bytes exif_block(std::uint16_t orientation, bool big_endian = false);
// The file with `exif` added where its format keeps it: an APP1 segment right after
// a JPEG's SOI, an eXIf chunk right after a PNG's IHDR, an EXIF chunk of a WebP (the
// file then in the extended format).
Bytes jpeg_with_exif(const Bytes& jpeg, const Bytes& exif);
Bytes png_with_exif(const Bytes& png, const Bytes& exif);
Bytes webp_with_exif(const Bytes& webp, const Bytes& exif);

// A deterministic picture with smooth gradients and some alpha.
RgbaImage gradient_image(std::uint32_t width, std::uint32_t height, bool with_alpha);

}  // namespace plume::testing
