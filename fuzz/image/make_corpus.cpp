// Writes the seed corpus of fuzz_decode_image: one small valid file for each
// format and for the variants the decoders treat differently.
// Usage: make_image_corpus <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <png.h>

#include "support/image_encoders.h"
#include "image/codec.h"

namespace {

// Writes the bytes under the given name and prints their count. The folder must already exist, and
// a failed write is not reported.
void save(const std::filesystem::path& dir, const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s: %zu bytes\n", name, bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with status 2 after printing the usage line.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    using namespace plume;
    using namespace plume::testing;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    const RgbaImage small = gradient_image(8, 6, true);
    const RgbaImage opaque = gradient_image(16, 16, false);
    save(dir, "rgba.png", *encode_png(small));
    // The palette argument is 12 bytes, four RGB entries.
    save(dir, "palette.png", raw_png_bytes(RawPng{4, 1, 2, PNG_COLOR_TYPE_PALETTE, false, {0b00011011},
                                                  {9, 9, 9, 50, 50, 50, 100, 100, 100, 200, 200, 200}, {0, 128}}));
    {
        RawPng gray16{9, 9, 16, PNG_COLOR_TYPE_GRAY, true, {}, {}, {0x12, 0x34}};
        // Each pixel gets two bytes, over 81 pixels, for 162 row bytes. Each pair is i*3 and i,
        // cut to a byte.
        for (int i = 0; i < 9 * 9; ++i) {
            gray16.rows.push_back(std::uint8_t(i * 3));
            gray16.rows.push_back(std::uint8_t(i));
        }
        save(dir, "gray16-interlaced.png", raw_png_bytes(gray16));
    }
    save(dir, "colour.jpg", jpeg_bytes(opaque, 50));
    save(dir, "gray.jpg", jpeg_bytes(opaque, 50, true));
    {
        std::vector<std::uint8_t> cmyk(8 * 8 * 4);
        // The CMYK data is 8 x 8 pixels at four bytes each, 256 bytes in all; i*7 wraps past 255.
        for (std::size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = std::uint8_t(i * 7);
        save(dir, "cmyk.jpg", cmyk_jpeg_bytes(8, 8, cmyk));
    }
    {
        RgbaImage a(4, 4), b(4, 4);
        // The loop steps one pixel, four bytes, at a time over 16 pixels. Frame a's red is i*8 cut
        // to a byte, so it wraps at pixel 8. Its alpha is 0 where i is a multiple of 12, which is
        // pixels 0, 3, 6, 9, 12 and 15, and 255 elsewhere. Frame b is opaque with green 200.
        for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
            a.pixels[i] = std::uint8_t(i * 8);
            a.pixels[i + 3] = i % 12 ? 255 : 0;
            b.pixels[i + 1] = 200;
            b.pixels[i + 3] = 255;
        }
        save(dir, "animated.gif", gif_bytes({a, b}, GifLayout{6, 5, 1, 1, false}));
        save(dir, "interlaced.gif", gif_bytes({a}, GifLayout{0, 0, 0, 0, true}));
        // The same two frames also seed an animated WebP.
        save(dir, "animated.webp", animated_webp_bytes({a, b}));
    }
    save(dir, "lossless.webp", webp_lossless_bytes(small));
    save(dir, "lossy-alpha.webp", webp_lossy_bytes(small, 50));
    save(dir, "rgb24.bmp", bmp_bytes(small, 24));
    save(dir, "rgba32.bmp", bmp_bytes(small, 32));
    {
        RawPng rgba16{9, 9, 16, PNG_COLOR_TYPE_RGB_ALPHA, true, {}, {}, {}};
        // The image is 9 x 9 pixels at 8 bytes each (four 16-bit channels), 648 bytes in all; i*37
        // wraps to a byte.
        for (int i = 0; i < 9 * 9 * 8; ++i) rgba16.rows.push_back(std::uint8_t(i * 37));
        save(dir, "rgba16-interlaced.png", raw_png_bytes(rgba16));
    }
    // The BMP variants: palettes, top-down rows, bit masks, OS/2 and run-length.
    const std::vector<Rgb> four = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // BMP rows are padded to a multiple of four bytes. So 3 pixels at 1 bit take one byte plus
    // three of padding, and the two rows take 8 bytes.
    save(dir, "palette1-topdown.bmp", raw_bmp_bytes({.width = 3, .height = -2, .bits = 1, .palette = {four[0], four[3]},
                                                     .pixels = {0xA0, 0, 0, 0, 0x60, 0, 0, 0}}));
    // At 4 bits, the 3 pixels fill two bytes, padded to four per row.
    save(dir, "palette4.bmp", raw_bmp_bytes({.width = 3, .height = 2, .bits = 4, .palette = four, .colours_used = 4,
                                             .pixels = {0x12, 0x30, 0, 0, 0x20, 0x10, 0, 0}}));
    // The single row is 3 index bytes plus one byte of padding.
    save(dir, "palette8-gap.bmp", raw_bmp_bytes({.width = 3, .height = 1, .bits = 8, .palette = four, .gap = 6,
                                                 .pixels = {3, 0, 2, 0}}));
    // Compression 3 is the BMP bit-field mode. These masks give 5 red, 6 green and 5 blue bits in
    // two bytes per pixel.
    save(dir, "rgb565.bmp", raw_bmp_bytes({.width = 2, .height = 1, .bits = 16, .compression = 3,
                                           .masks = {0xF800, 0x07E0, 0x001F}, .pixels = {0x00, 0xF8, 0x22, 0x0C}}));
    // With no masks, a 16-bit BMP uses 5 bits per channel. One pixel takes two bytes plus two of
    // padding.
    save(dir, "rgb555.bmp", raw_bmp_bytes({.width = 1, .height = 1, .bits = 16, .pixels = {0x1F, 0x8E, 0, 0}}));
    // A 124-byte header is the version 5 info header. The 2 x 2 image at 32 bits needs no padding,
    // 16 bytes in all, and the fourth mask covers alpha.
    save(dir, "v5-bitfields-topdown.bmp",
         raw_bmp_bytes({.header_size = 124, .width = 2, .height = -2, .bits = 32, .compression = 3,
                        .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                        .pixels = {3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 10, 13, 12, 11, 14}}));
    // A 12-byte header is the OS/2 1.x form, with 3 index bytes padded to four.
    save(dir, "os2-palette8.bmp", raw_bmp_bytes({.header_size = 12, .width = 3, .height = 1, .bits = 8, .palette = four,
                                                 .pixels = {1, 0, 3, 0}}));
    // A 64-byte header is the OS/2 2.x form. The 3 pixels at 4 bits take two bytes, padded to
    // four.
    save(dir, "os2v2-palette4.bmp", raw_bmp_bytes({.header_size = 64, .width = 3, .height = 1, .bits = 4, .palette = four,
                                                   .pixels = {0x30, 0x10, 0, 0}}));
    // Compression 1 and 2 are BMP run-length encoding for 8 and 4 bits. Their pixel bytes are runs
    // and escape codes, not padded rows.
    save(dir, "rle8.bmp", raw_bmp_bytes({.width = 4, .height = 3, .bits = 8, .compression = 1, .palette = four,
                                         .pixels = {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 1, 0, 0, 0, 0, 2, 1, 0, 2, 2, 0, 1}}));
    save(dir, "rle4.bmp", raw_bmp_bytes({.width = 5, .height = 2, .bits = 4, .compression = 2, .palette = four,
                                         .pixels = {5, 0x01, 0, 0, 0, 5, 0x21, 0x01, 0x20, 0, 0, 2, 1, 1, 3, 0x33, 0, 1}}));
    return 0;
}
