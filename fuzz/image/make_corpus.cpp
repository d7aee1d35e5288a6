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

void save(const std::filesystem::path& dir, const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s: %zu bytes\n", name, bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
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
    save(dir, "palette.png", raw_png_bytes(RawPng{4, 1, 2, PNG_COLOR_TYPE_PALETTE, false, {0b00011011},
                                                  {9, 9, 9, 50, 50, 50, 100, 100, 100, 200, 200, 200}, {0, 128}}));
    {
        RawPng gray16{9, 9, 16, PNG_COLOR_TYPE_GRAY, true, {}, {}, {0x12, 0x34}};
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
        for (std::size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = std::uint8_t(i * 7);
        save(dir, "cmyk.jpg", cmyk_jpeg_bytes(8, 8, cmyk));
    }
    {
        RgbaImage a(4, 4), b(4, 4);
        for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
            a.pixels[i] = std::uint8_t(i * 8);
            a.pixels[i + 3] = i % 12 ? 255 : 0;
            b.pixels[i + 1] = 200;
            b.pixels[i + 3] = 255;
        }
        save(dir, "animated.gif", gif_bytes({a, b}, GifLayout{6, 5, 1, 1, false}));
        save(dir, "interlaced.gif", gif_bytes({a}, GifLayout{0, 0, 0, 0, true}));
        save(dir, "animated.webp", animated_webp_bytes({a, b}));
    }
    save(dir, "lossless.webp", webp_lossless_bytes(small));
    save(dir, "lossy-alpha.webp", webp_lossy_bytes(small, 50));
    save(dir, "rgb24.bmp", bmp_bytes(small, 24));
    save(dir, "rgba32.bmp", bmp_bytes(small, 32));
    return 0;
}
