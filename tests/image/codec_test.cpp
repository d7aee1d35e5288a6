// Decoding and encoding: every format from files the test writes itself, the
// refusals, and hand-made damaged or hostile files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>

#include "support/image_encoders.h"
#include "image/codec.h"
#include "image/decoders.h"

// The largest single allocation through operator new, so the tests can show that
// a refused image never had its pixel buffer allocated.
namespace {
// Raised by every call to the replacement operator new below; tests set it to 0 before a decode,
// then read the peak.
std::atomic<std::size_t> g_largest_new{0};
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Replaces the global allocation function for the whole test program. It records the largest size
// asked for, then allocates with malloc, asking for one byte when size is 0 so that a distinct
// pointer is still returned. It throws std::bad_alloc on failure, as operator new must.
void* operator new(std::size_t size) {
    std::size_t seen = g_largest_new.load();
    // On failure, compare_exchange_weak reloads seen with the stored value, so the loop ends once
    // the stored value is at least size; the weak form may also fail spuriously, hence the loop.
    while (size > seen && !g_largest_new.compare_exchange_weak(seen, size)) {}
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both deletes hand it to free; the sized
// form ignores the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace plume {
namespace {

using testing::Bytes;
using ::testing::HasSubstr;

// Builds a picture from raw RGBA bytes, four per pixel, row by row from the top.
RgbaImage pixels(std::uint32_t w, std::uint32_t h, std::initializer_list<std::uint8_t> rgba) {
    RgbaImage image(w, h);
    image.pixels.assign(rgba);
    return image;
}

// The mean absolute difference over all bytes, alpha included; b must have at least as many bytes
// as a.
double mean_abs_difference(const RgbaImage& a, const RgbaImage& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

// Returns the error text, or "<decoded>" when decoding succeeds, so a comparison with an expected
// error fails with a readable value.
std::string decode_error(const Bytes& bytes, std::optional<ImageFormat> format = std::nullopt) {
    auto result = decode_image(bytes, format);
    return result ? std::string("<decoded>") : result.error();
}

// ---- PNG -----------------------------------------------------------------------

TEST(PngCodec, RoundTripKeepsEveryByte) {
    const RgbaImage image = testing::gradient_image(37, 23, true);
    auto encoded = encode_png(image);
    ASSERT_TRUE(encoded) << encoded.error();
    // Detection works from the encoded bytes alone.
    EXPECT_EQ(guess_format(*encoded), ImageFormat::Png);
    auto size = read_image_size(*encoded);
    ASSERT_TRUE(size);
    // The size comes from the header without a full decode.
    EXPECT_EQ(*size, (ImageSize{37, 23}));
    auto decoded = decode_image(*encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    // PNG is lossless, so every byte, alpha included, must come back.
    EXPECT_EQ(*decoded, image);
}

// The sizes chosen take a stripe as 64 rows: 63 rows are less than one, 64 exactly one, and 200
// are three full stripes and one of 8.
TEST(PngCodec, FastEncodingRoundTripsWhateverItsStripes) {
    // One row, less than one stripe of rows, exactly one, and many with a short last
    // one; noise so that the compressor's blocks cross the stripes' boundaries.
    for (const auto& [w, h] : {std::pair{1u, 1u}, {5u, 63u}, {7u, 64u}, {301u, 200u}}) {
        RgbaImage image(w, h);
        // Each size gets its own seed. The steps below form a 32-bit linear congruential
        // generator, and its top byte is taken because the low bits of such a generator repeat
        // with short periods.
        std::uint32_t state = w * 7919u + h;
        for (std::uint8_t& byte : image.pixels) {
            state = state * 1664525u + 1013904223u;
            byte = std::uint8_t(state >> 24);
        }
        auto encoded = encode_png(image, PngEffort::Fast);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(read_image_size(*encoded).value(), (ImageSize{w, h}));
        auto decoded = decode_image(*encoded);
        ASSERT_TRUE(decoded) << w << "x" << h << ": " << decoded.error();
        EXPECT_EQ(*decoded, image) << w << "x" << h;
    }
    // The fast path refuses a zero-width picture, as the default one does.
    EXPECT_FALSE(encode_png(RgbaImage(0, 5), PngEffort::Fast));
}

TEST(PngCodec, EmptyImageCannotBeEncoded) {
    EXPECT_FALSE(encode_png(RgbaImage(0, 5)));
}

// A hand-built PNG and the RGBA picture it must decode to.
struct PngVariant {
    const char* name;
    testing::RawPng png;
    RgbaImage expected;
};

// RawPng fields by position: width, height, bit depth, colour type, interlaced, row bytes, palette
// bytes, tRNS bytes.
std::vector<PngVariant> png_variants() {
    using testing::RawPng;
    std::vector<PngVariant> v;
    // Gray is copied into red, green and blue, with alpha 255.
    v.push_back({"gray8", RawPng{3, 1, 8, PNG_COLOR_TYPE_GRAY, false, {0, 128, 255}, {}, {}},
                 pixels(3, 1, {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255})});
    // The 16-bit samples 0x8080 and 0xFFFF round to 128 and 255, so this is the same picture as
    // gray8.
    v.push_back({"gray16", RawPng{3, 1, 16, PNG_COLOR_TYPE_GRAY, false, {0, 0, 0x80, 0x80, 0xFF, 0xFF}, {}, {}},
                 pixels(3, 1, {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255})});
    // Bits 1, 0, 1 of one byte are white, black, white.
    v.push_back({"gray1", RawPng{3, 1, 1, PNG_COLOR_TYPE_GRAY, false, {0b10100000}, {}, {}},
                 pixels(3, 1, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255})});
    // The tRNS key is the 16-bit value 128: pixels of that gray turn transparent, and gray 7 stays
    // opaque.
    v.push_back({"gray8 tRNS", RawPng{2, 1, 8, PNG_COLOR_TYPE_GRAY, false, {128, 7}, {}, {0, 128}},
                 pixels(2, 1, {128, 128, 128, 0, 7, 7, 7, 255})});
    // Pairs of gray and alpha: (10, 20) and (200, 255).
    v.push_back({"gray alpha", RawPng{2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {10, 20, 200, 255}, {}, {}},
                 pixels(2, 1, {10, 10, 10, 20, 200, 200, 200, 255})});
    v.push_back({"rgb8", RawPng{2, 1, 8, PNG_COLOR_TYPE_RGB, false, {1, 2, 3, 250, 251, 252}, {}, {}},
                 pixels(2, 1, {1, 2, 3, 255, 250, 251, 252, 255})});
    v.push_back({"rgb16", RawPng{1, 1, 16, PNG_COLOR_TYPE_RGB, false, {0xFF, 0xFF, 0, 0, 0x80, 0x80}, {}, {}},
                 pixels(1, 1, {255, 0, 128, 255})});
    // The key (4, 5, 6), each value stored as two bytes, clears only the second pixel.
    v.push_back({"rgb8 tRNS", RawPng{2, 1, 8, PNG_COLOR_TYPE_RGB, false, {1, 2, 3, 4, 5, 6}, {}, {0, 4, 0, 5, 0, 6}},
                 pixels(2, 1, {1, 2, 3, 255, 4, 5, 6, 0})});
    // Red 0x0000, green 0xFFFF, blue and alpha 0x8080 give 0, 255, 128, 128.
    v.push_back({"rgba16", RawPng{1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, false, {0, 0, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}, {}, {}},
                 pixels(1, 1, {0, 255, 128, 128})});
    // tRNS gives alphas only for entries 0 and 1 (0 and 100); entry 2 has none and stays opaque.
    v.push_back({"palette8 tRNS",
                 RawPng{3, 1, 8, PNG_COLOR_TYPE_PALETTE, false, {0, 1, 2}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 100}},
                 pixels(3, 1, {255, 0, 0, 0, 0, 255, 0, 100, 0, 0, 255, 255})});
    // 0b00011011 holds the four 2-bit indices 0, 1, 2, 3.
    v.push_back({"palette2", RawPng{4, 1, 2, PNG_COLOR_TYPE_PALETTE, false, {0b00011011},
                                   {9, 9, 9, 50, 50, 50, 100, 100, 100, 200, 200, 200}, {}},
                 pixels(4, 1, {9, 9, 9, 255, 50, 50, 50, 255, 100, 100, 100, 255, 200, 200, 200, 255})});
    {
        // Adam7 needs a picture larger than one 8 x 8 block to show its passes.
        const RgbaImage src = testing::gradient_image(11, 9, true);
        v.push_back({"interlaced rgba8",
                     RawPng{11, 9, 8, PNG_COLOR_TYPE_RGB_ALPHA, true, src.pixels, {}, {}}, src});
    }
    return v;
}

TEST(PngCodec, ExpandsEveryColourTypeToRgba8) {
    for (const PngVariant& c : png_variants()) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = testing::raw_png_bytes(c.png);
        auto decoded = decode_image(bytes);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, c.expected.width);
        EXPECT_EQ(decoded->height, c.expected.height);
        // Width, height and pixels are compared separately, so a failure shows which one differs.
        EXPECT_EQ(decoded->pixels, c.expected.pixels);
    }
}

// Deterministic noise, so that every sample value and bit pattern turns up.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    // The same generator as in the fast-encoding test; the top byte of each step becomes one
    // output byte.
    std::vector<std::uint8_t> out(n);
    for (std::uint8_t& byte : out) {
        seed = seed * 1664525u + 1013904223u;
        byte = std::uint8_t(seed >> 24);
    }
    return out;
}

// Samples per pixel in the stored rows; palette and gray files have one, which the default covers.
int channels_of(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

// The nearest 8-bit value to a 16-bit sample.
std::uint8_t to_8_bits(std::uint8_t high, std::uint8_t low) {
    // Rounds v × 255 / 65535 to the nearest value by first adding 32767, half the divisor. 0x00FF
    // gives (255 × 255 + 32767) / 65535 = 1, where keeping only the high byte would give 0.
    return std::uint8_t(((high << 8 | low) * 255u + 32767u) / 65535u);
}

// Adam7 files of 16 bits a sample, of every colour type: each pass's pixels land in
// place and are scaled to the nearest 8-bit value (the noise's low bytes differ from
// the high ones, so dropping them would show).
TEST(PngCodec, SixteenBitInterlacedFilesGiveTheirExactPixels) {
    struct Case {
        const char* name;
        int color_type;
        bool key;  // a tRNS key colour that one pixel matches
    };
    const Case cases[] = {
        {"gray", PNG_COLOR_TYPE_GRAY, false},
        {"gray with a key", PNG_COLOR_TYPE_GRAY, true},
        {"gray alpha", PNG_COLOR_TYPE_GRAY_ALPHA, false},
        {"rgb", PNG_COLOR_TYPE_RGB, false},
        {"rgb with a key", PNG_COLOR_TYPE_RGB, true},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, false},
    };
    constexpr std::uint32_t kWidth = 13, kHeight = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int channels = channels_of(c.color_type);
        // The rows hold channels × 2 bytes of noise per pixel, seeded by colour type, so each case
        // gets different samples.
        testing::RawPng png{kWidth, kHeight, 16, c.color_type, true, noise(std::size_t(kWidth) * kHeight * channels * 2, 77u + unsigned(c.color_type)), {}, {}};
        // Row 5, column 6: pixel 71.
        const std::size_t key_pixel = 5 * kWidth + 6;
        // The key is that pixel's own sample bytes, so it certainly matches; noise may make other
        // pixels match too, which the loop below allows for.
        if (c.key) png.trns.assign(png.rows.begin() + long(key_pixel * channels * 2), png.rows.begin() + long((key_pixel + 1) * channels * 2));
        RgbaImage expected(kWidth, kHeight);
        for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
            const std::uint8_t* sample = png.rows.data() + i * channels * 2;
            std::uint8_t* out = expected.pixels.data() + i * 4;
            const bool colour = channels >= 3;
            // Colour files take channel k from bytes 2k and 2k + 1, high byte first; gray files
            // repeat their one sample in all three channels.
            for (int k = 0; k < 3; ++k) out[k] = to_8_bits(sample[colour ? 2 * k : 0], sample[colour ? 2 * k + 1 : 1]);
            const bool has_alpha = channels == 2 || channels == 4;
            // Alpha, where the file has it, is the last sample.
            out[3] = has_alpha ? to_8_bits(sample[2 * (channels - 1)], sample[2 * (channels - 1) + 1]) : 255;
            // Any pixel whose bytes equal the key is transparent, not only the one chosen.
            if (c.key && std::equal(png.trns.begin(), png.trns.end(), sample)) out[3] = 0;
        }
        const Bytes bytes = testing::raw_png_bytes(png);
        EXPECT_EQ(read_image_size(bytes).value(), (ImageSize{kWidth, kHeight}));
        auto decoded = decode_image(bytes);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, expected);
        if (c.key) {
            // at(6, 5) is the key pixel, column 6 of row 5.
            EXPECT_EQ(decoded->at(6, 5)[3], 0);
        }
    }
}

// Every colour type and bit depth, some with a gAMA chunk: the Adam7 file decodes to
// the very pixels of the same picture stored row by row.
TEST(PngCodec, InterlacedFilesDecodeAsTheirPlainTwins) {
    struct Case {
        int color_type;
        int bit_depth;
        int gamma;
    };
    const Case cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, 0},       {PNG_COLOR_TYPE_GRAY, 2, 0},       {PNG_COLOR_TYPE_GRAY, 4, 0},
        {PNG_COLOR_TYPE_GRAY, 8, 0},       {PNG_COLOR_TYPE_GRAY, 16, 0},      {PNG_COLOR_TYPE_RGB, 8, 0},
        {PNG_COLOR_TYPE_RGB, 16, 0},       {PNG_COLOR_TYPE_PALETTE, 1, 0},    {PNG_COLOR_TYPE_PALETTE, 2, 0},
        {PNG_COLOR_TYPE_PALETTE, 4, 0},    {PNG_COLOR_TYPE_PALETTE, 8, 0},    {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 0}, {PNG_COLOR_TYPE_RGB_ALPHA, 8, 0}, {PNG_COLOR_TYPE_RGB_ALPHA, 16, 0},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16, 100000}, {PNG_COLOR_TYPE_GRAY, 16, 70000}, {PNG_COLOR_TYPE_RGB, 8, 100000},
    };
    constexpr std::uint32_t kWidth = 19, kHeight = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE("colour type " + std::to_string(c.color_type) + ", " + std::to_string(c.bit_depth) +
                     " bits, gamma " + std::to_string(c.gamma));
        // Bits in a row, rounded up to whole bytes: 19 one-bit gray pixels take (19 + 7) / 8 = 3
        // bytes, and 19 sixteen-bit RGB pixels take 114.
        const std::size_t stride = (std::size_t(kWidth) * channels_of(c.color_type) * c.bit_depth + 7) / 8;
        testing::RawPng plain{kWidth, kHeight, c.bit_depth, c.color_type, false,
                              noise(stride * kHeight, unsigned(c.color_type * 100 + c.bit_depth)), {}, {}, c.gamma};
        // 2^bit_depth RGB entries, so every index the noise makes names an entry.
        if (c.color_type == PNG_COLOR_TYPE_PALETTE) plain.palette = noise(std::size_t(3) << c.bit_depth, 5);
        // A copy that differs only in the interlace flag, so both files carry the same rows,
        // palette and gamma.
        testing::RawPng interlaced = plain;
        interlaced.interlaced = true;
        auto a = decode_image(testing::raw_png_bytes(plain));
        auto b = decode_image(testing::raw_png_bytes(interlaced));
        ASSERT_TRUE(a) << a.error();
        ASSERT_TRUE(b) << b.error();
        // Equality of the whole pictures covers the gamma correction too, which must act the same
        // on both layouts.
        EXPECT_EQ(*b, *a);
    }
}

// The gamma correction to sRGB is the one libpng's simplified reader makes (with
// 16-bit files taken as sRGB unless they say otherwise), which is right for files
// stored row by row.
TEST(PngCodec, GammaIsCorrectedAsLibpngsSimplifiedReaderDoes) {
    struct Case {
        int color_type;
        int bit_depth;
        int gamma;
    };
    // PNG stores gamma × 100000, so 100000 is 1.0 and 45455 is about 1/2.2; the cases with a
    // non-zero gamma are the ones with a gAMA chunk.
    const Case cases[] = {
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, 100000}, {PNG_COLOR_TYPE_RGB_ALPHA, 8, 45455},
        {PNG_COLOR_TYPE_RGB, 16, 100000},      {PNG_COLOR_TYPE_GRAY, 16, 0},
        {PNG_COLOR_TYPE_PALETTE, 8, 80000},    {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 220000},
    };
    constexpr std::uint32_t kWidth = 16, kHeight = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE("colour type " + std::to_string(c.color_type) + ", gamma " + std::to_string(c.gamma));
        // All depths here are 8 or 16, so rows need no rounding.
        const std::size_t stride = std::size_t(kWidth) * channels_of(c.color_type) * c.bit_depth / 8;
        testing::RawPng raw{kWidth, kHeight, c.bit_depth, c.color_type, false, noise(stride * kHeight, 9u), {}, {}, c.gamma};
        // A full 256-entry palette, so every 8-bit index has an entry.
        if (c.color_type == PNG_COLOR_TYPE_PALETTE) raw.palette = noise(256 * 3, 3);
        const Bytes bytes = testing::raw_png_bytes(raw);
        // The simplified API needs a zeroed png_image with its version set before reading begins.
        png_image reference{};
        reference.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&reference, bytes.data(), bytes.size())) << reference.message;
        // Asks for 8-bit RGBA, the layout RgbaImage holds, so the buffer below has exactly w × h ×
        // 4 bytes.
        reference.format = PNG_FORMAT_RGBA;
        reference.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
        RgbaImage expected(kWidth, kHeight);
        // A row stride of 0 lets libpng use the natural stride, width × 4; RGBA output needs no
        // background and no colour map.
        ASSERT_TRUE(png_image_finish_read(&reference, nullptr, expected.pixels.data(), 0, nullptr)) << reference.message;
        auto decoded = decode_image(bytes);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, expected);
    }
}

// ---- JPEG, GIF, WebP, BMP ---------------------------------------------------------

TEST(JpegCodec, DecodesColourAndGrayFiles) {
    const RgbaImage image = testing::gradient_image(64, 40, false);
    // At quality 95, the mean error stays under 2 per byte.
    const Bytes colour = testing::jpeg_bytes(image, 95);
    EXPECT_EQ(guess_format(colour), ImageFormat::Jpeg);
    EXPECT_EQ(*read_image_size(colour), (ImageSize{64, 40}));
    auto decoded = decode_image(colour);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->width, 64u);
    EXPECT_LT(mean_abs_difference(*decoded, image), 2.0);

    // The third argument makes a gray JPEG; every pixel must come out with equal red, green and
    // blue and alpha 255.
    auto gray = decode_image(testing::jpeg_bytes(image, 95, true));
    ASSERT_TRUE(gray) << gray.error();
    for (std::size_t i = 0; i < gray->pixels.size(); i += 4) {
        ASSERT_EQ(gray->pixels[i], gray->pixels[i + 1]);
        ASSERT_EQ(gray->pixels[i], gray->pixels[i + 2]);
        ASSERT_EQ(gray->pixels[i + 3], 255);
    }
}

TEST(JpegCodec, AdobeCmykBecomesRgb) {
    // Stored inverted: 255 is no ink. Red = magenta + yellow; white; black (K).
    const std::vector<std::uint8_t> cmyk = {255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0};
    // Per pixel as C, M, Y, K: (255, 0, 0, 255) has no cyan or black, so it reads red; all 255 is
    // white; and (255, 255, 255, 0) has only full black.
    auto decoded = decode_image(testing::cmyk_jpeg_bytes(3, 1, cmyk));
    ASSERT_TRUE(decoded) << decoded.error();
    const RgbaImage expected = pixels(3, 1, {255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255});
    EXPECT_LT(mean_abs_difference(*decoded, expected), 3.0);
}

TEST(GifCodec, FirstFrameWithTransparencyOnTheScreen) {
    // Pixel (0, 1) has alpha 0. The decoder must keep that transparency and return only the first
    // of the two frames.
    const RgbaImage first = pixels(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255});
    const RgbaImage second = pixels(2, 2, {9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255});
    const Bytes bytes = testing::gif_bytes({first, second});
    EXPECT_EQ(guess_format(bytes), ImageFormat::Gif);
    auto decoded = decode_image(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, first);

    // A frame smaller than the logical screen: the rest stays transparent.
    testing::GifLayout layout{4, 3, 1, 1, false};
    // The checks read the layout as a 4 × 3 screen with the frame at left 1, top 1: the frame's
    // red corner lands at (1, 1), its blue one at (2, 2), and (0, 0) lies outside the frame.
    auto placed = decode_image(testing::gif_bytes({first}, layout));
    ASSERT_TRUE(placed) << placed.error();
    ASSERT_EQ(placed->width, 4u);
    ASSERT_EQ(placed->height, 3u);
    EXPECT_EQ(*read_image_size(testing::gif_bytes({first}, layout)), (ImageSize{4, 3}));
    EXPECT_EQ(placed->at(0, 0)[3], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(placed->at(1, 1), placed->at(1, 1) + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(placed->at(2, 2)[2], 255);
}

// Eleven rows reach all four GIF interlace passes (rows 0 and 8; row 4; rows 2, 6 and 10; then the
// odd rows). Red y × 20 marks each row, so a row placed by the wrong pass shows.
TEST(GifCodec, InterlacedRowsLandInPlace) {
    RgbaImage image(3, 11);
    for (std::uint32_t y = 0; y < 11; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = std::uint8_t(y * 20);
            p[1] = std::uint8_t(x * 60);
            p[2] = 7;
            p[3] = 255;
        }
    }
    testing::GifLayout layout;
    layout.interlaced = true;
    auto decoded = decode_image(testing::gif_bytes({image}, layout));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, image);
}

TEST(WebpCodec, StillLossyAndAnimated) {
    const RgbaImage image = testing::gradient_image(30, 20, true);
    const Bytes lossless = testing::webp_lossless_bytes(image);
    EXPECT_EQ(guess_format(lossless), ImageFormat::WebP);
    EXPECT_EQ(*read_image_size(lossless), (ImageSize{30, 20}));
    auto decoded = decode_image(lossless);
    ASSERT_TRUE(decoded) << decoded.error();
    // The lossless file must return every byte, alpha included.
    EXPECT_EQ(*decoded, image);

    auto lossy = decode_image(testing::webp_lossy_bytes(image, 95));
    ASSERT_TRUE(lossy) << lossy.error();
    // Lossy at quality 95 stays under 4 per byte on average.
    EXPECT_LT(mean_abs_difference(*lossy, image), 4.0);

    RgbaImage second = image;
    // Inverts red in the second frame, so returning that frame instead of the first would show.
    for (std::size_t i = 0; i < second.pixels.size(); i += 4) second.pixels[i] = 255 - second.pixels[i];
    const Bytes animated = testing::animated_webp_bytes({image, second});
    // The size of an animation is its canvas.
    EXPECT_EQ(*read_image_size(animated), (ImageSize{30, 20}));
    auto first = decode_image(animated);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, image);
}

TEST(BmpCodec, TwentyFourAndThirtyTwoBits) {
    const RgbaImage image = testing::gradient_image(5, 3, true);  // odd width: row padding
    RgbaImage opaque = image;
    // A 24-bit BMP has no alpha, so the expected picture is the source with alpha 255; the 32-bit
    // file keeps the source's alpha.
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    const Bytes bmp24 = testing::bmp_bytes(image, 24);
    EXPECT_EQ(guess_format(bmp24), ImageFormat::Bmp);
    EXPECT_EQ(*read_image_size(bmp24), (ImageSize{5, 3}));
    auto d24 = decode_image(bmp24);
    ASSERT_TRUE(d24) << d24.error();
    EXPECT_EQ(*d24, opaque);
    auto d32 = decode_image(testing::bmp_bytes(image, 32));
    ASSERT_TRUE(d32) << d32.error();
    EXPECT_EQ(*d32, image);
}

// ---- refusals -------------------------------------------------------------------------

TEST(Codec, RecognisedButUnsupportedFormats) {
    struct Case {
        const char* bytes;
        std::size_t length;
        const char* name;
    };
    // Each signature is given with its length because several hold zero bytes that would end a C
    // string; the AVIF literal is split so that \x1c does not run on into the hex digit f.
    const Case cases[] = {
        {"II*\0rest", 8, "Tiff"},          {"MM\0*rest", 8, "Tiff"},
        {"DDS rest", 8, "Dds"},            {"\0\0\1\0rest", 8, "Ico"},
        {"#?RADIANCE\n", 11, "Hdr"},       {"\0\0\0\x1c" "ftypavif", 12, "Avif"},
        {"\x76\x2f\x31\x01rest", 8, "OpenExr"}, {"qoifrest", 8, "Qoi"},
        {"P6\n1 1\n255\n", 11, "Pnm"},     {"farbfeld", 8, "Farbfeld"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes(c.bytes, c.bytes + c.length);
        // Each recognised but unsupported format is named in the message, for decoding and for
        // reading the size alike.
        const std::string expected = std::string("The image format ") + c.name + " is not supported";
        EXPECT_EQ(decode_error(bytes), expected);
        auto size = read_image_size(bytes);
        ASSERT_FALSE(size);
        EXPECT_EQ(size.error(), expected);
    }
}

TEST(Codec, UnknownAndEmptyInput) {
    // Empty input, plain text, and the first two bytes of the PNG signature alone are all
    // unrecognised.
    for (const Bytes& bytes : {Bytes{}, Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes{0x89, 'P'}}) {
        EXPECT_EQ(decode_error(bytes), "The image format could not be determined");
        EXPECT_FALSE(read_image_size(bytes));
    }
}

TEST(Codec, ExplicitFormatIsNotSecondGuessed) {
    const Bytes png = *encode_png(testing::gradient_image(4, 4, false));
    // The PNG bytes decoded as JPEG on request give a JPEG error, so the given format wins over
    // the content.
    EXPECT_THAT(decode_error(png, ImageFormat::Jpeg), HasSubstr("JPEG file is damaged"));
    EXPECT_TRUE(decode_image(png, ImageFormat::Png));
}

TEST(Codec, TruncatedFilesAreErrors) {
    const RgbaImage image = testing::gradient_image(40, 30, true);
    const Bytes png = *encode_png(image);
    const Bytes gif = testing::gif_bytes({pixels(2, 1, {1, 2, 3, 255, 4, 5, 6, 255})});
    const Bytes webp = testing::webp_lossless_bytes(image);
    const Bytes bmp = testing::bmp_bytes(image, 24);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* text;
    };
    // Each expected text must appear within the error. In the BMP case, b[30] = 1 sets the
    // compression field to run-length 8 on a 24-bit file.
    const Case cases[] = {
        {"png half", Bytes(png.begin(), png.begin() + long(png.size() / 2)), "The PNG file is damaged"},
        {"png header only", Bytes(png.begin(), png.begin() + 12), "The PNG file is damaged"},
        {"gif header only", Bytes(gif.begin(), gif.begin() + 13), "The GIF file is damaged"},
        {"gif without trailer data", Bytes(gif.begin(), gif.end() - 6), "The GIF file is damaged"},
        {"webp half", Bytes(webp.begin(), webp.begin() + long(webp.size() / 2)), "The WebP file is damaged"},
        {"bmp header only", Bytes{'B', 'M', 0, 0}, "The BMP file is damaged"},
        {"bmp last row cut", Bytes(bmp.begin(), bmp.end() - 10), "The BMP file is damaged: it ends too early"},
        {"bmp run-length on 24 bits", [&] { Bytes b = bmp; b[30] = 1; return b; }(),
         "The BMP file is damaged: its compression does not fit its bit depth"},
        {"jpeg marker only", Bytes{0xFF, 0xD8, 0xFF}, "The JPEG file is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(decode_error(c.bytes), HasSubstr(c.text));
    }
}

TEST(Codec, FilesCutShortAreToldFromWholeAndDamagedOnes) {
    const RgbaImage image = testing::gradient_image(64, 48, true);
    const RgbaImage opaque = testing::gradient_image(64, 48, false);
    const Bytes png = *encode_png(image);
    const Bytes jpeg = testing::jpeg_bytes(opaque, 90);
    const Bytes progressive = testing::progressive_jpeg_bytes(opaque);
    std::vector<RgbaImage> gif_frames = {pixels(4, 2, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 1, 2, 3, 255,
                                                       4, 5, 6, 255, 7, 8, 9, 255, 1, 2, 3, 255, 4, 5, 6, 255})};
    const Bytes gif = testing::gif_bytes(gif_frames);
    const Bytes webp = testing::webp_lossy_bytes(opaque);
    const Bytes animated = testing::animated_webp_bytes({image, opaque});
    const Bytes bmp = testing::bmp_bytes(image, 32);
    // A prefix of the given fraction of the bytes, rounded down.
    const auto cut = [](const Bytes& b, double part) { return Bytes(b.begin(), b.begin() + long(double(b.size()) * part)); };
    // XOR with 0x5A changes one byte, so the file is damaged without being shortened.
    const auto flipped = [](Bytes b, std::size_t at) {
        b[at] ^= 0x5a;
        return b;
    };
    // Bytes after the JPEG's end mark must not count as a cut.
    Bytes jpeg_trailing = jpeg;
    jpeg_trailing.insert(jpeg_trailing.end(), {'t', 'a', 'i', 'l'});
    struct Case {
        const char* name;
        Bytes bytes;
        bool cut_short;
    };
    // Dropping the last 12 bytes removes only the empty IEND chunk (length, type and CRC), so
    // every pixel is still present and the file does not count as cut short.
    const Case cases[] = {
        {"png whole", png, false},
        {"png header only", Bytes(png.begin(), png.begin() + 20), true},
        {"png half", cut(png, 0.5), true},
        {"png without its end", Bytes(png.begin(), png.end() - 12), false},  // every pixel is in
        {"png with a damaged data byte", flipped(png, png.size() / 2), false},
        {"jpeg whole", jpeg, false},
        {"jpeg with bytes after its end", jpeg_trailing, false},
        {"jpeg a third", cut(jpeg, 0.33), true},
        {"jpeg nearly all", Bytes(jpeg.begin(), jpeg.end() - 40), true},
        {"jpeg markers only", Bytes(jpeg.begin(), jpeg.begin() + 4), true},
        {"progressive jpeg whole", progressive, false},
        {"progressive jpeg half", cut(progressive, 0.5), true},
        {"gif whole", gif, false},
        {"gif header only", Bytes(gif.begin(), gif.begin() + 13), true},
        {"gif half", cut(gif, 0.5), true},
        {"webp whole", webp, false},
        {"webp half", cut(webp, 0.5), true},
        {"webp header only", Bytes(webp.begin(), webp.begin() + 16), true},
        {"animated webp whole", animated, false},
        {"animated webp with one frame of two", cut(animated, 0.7), true},
        {"bmp cut (not a format that tells)", cut(bmp, 0.5), false},
        {"not an image", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer depends only on the bytes; empty and unrecognised input both give false.
        EXPECT_EQ(image_data_cut_short(c.bytes), c.cut_short);
    }
}

// A chunk with its length and CRC.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    const std::uint32_t n = std::uint32_t(data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(n >> s));
    // The length goes first, big-endian. The CRC is zlib's crc32 over the type and data only, as
    // PNG requires, which is why start is taken after the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const std::uint32_t crc = std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(crc >> s));
}

// A complete PNG whose IHDR announces w × h, followed by a four-byte IDAT and an IEND.
Bytes png_header(std::uint32_t w, std::uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    for (std::uint32_t v : {w, h}) {
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(std::uint8_t(v >> s));
    }
    // Bit depth 8, colour type 6 (RGBA), and compression, filter and interlace all 0.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", Bytes{0x78, 0x9c, 0x03, 0x00});
    put_chunk(out, "IEND", {});
    return out;
}

Bytes gif_header(std::uint16_t w, std::uint16_t h) {
    // GIF89a, the logical screen size as little-endian 16-bit values, then flags 0 (no global
    // colour table), background 0 and aspect 0: 13 bytes.
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(w), std::uint8_t(w >> 8),
                 std::uint8_t(h), std::uint8_t(h >> 8), 0, 0, 0};
    // The image separator, a 1 × 1 frame at (0, 0) with no local colour table, LZW minimum code
    // size 2, one two-byte data block, the block terminator and the trailer.
    out.insert(out.end(), {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b});
    return out;
}

// An animated VP8X header: canvas sizes are stored minus one in 24 bits.
Bytes webp_header(std::uint32_t w, std::uint32_t h) {
    // The RIFF size is filled in below. The VP8X chunk carries 10 bytes: flags 0x02 (animation),
    // three reserved bytes, then the canvas.
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0};
    // Each side is stored minus one, little-endian: 60000 becomes 59999 = 0xEA5F, bytes 5F EA 00.
    // This is why w and h must be at least 1.
    for (std::uint32_t v : {w - 1, h - 1}) {
        out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
    }
    // An ANIM chunk of 6 bytes: background colour and loop count, all zero.
    const Bytes anim = {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), anim.begin(), anim.end());
    // The RIFF size counts every byte after the size field itself, so it is the whole file less 8;
    // here 44 − 8 = 36.
    const std::uint32_t riff = std::uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + std::size_t(i)] = std::uint8_t(riff >> (8 * i));
    return out;
}

// A JPEG whose start-of-frame announces the given size.
Bytes jpeg_with_size(std::uint16_t w, std::uint16_t h, bool progressive = false) {
    const RgbaImage tiny = testing::gradient_image(8, 8, false);
    Bytes bytes = progressive ? testing::progressive_jpeg_bytes(tiny) : testing::jpeg_bytes(tiny, 80);
    // Finds the first baseline (C0) or progressive (C2) start-of-frame marker. After FF Cx come
    // the segment length (2 bytes) and the precision (1 byte), then the height and width,
    // big-endian, so the height sits at i + 5 and the width at i + 7. The loop bound keeps i + 8
    // in the buffer, and the coded data still hold 8 × 8 pixels.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = std::uint8_t(h >> 8);
            bytes[i + 6] = std::uint8_t(h);
            bytes[i + 7] = std::uint8_t(w >> 8);
            bytes[i + 8] = std::uint8_t(w);
            break;
        }
    }
    return bytes;
}

TEST(Codec, HugeHeadersAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        Bytes bytes;
        ImageSize size;
    };
    // The BMP height of −30000 is top-down. The run-length file holds only the end-of-picture code
    // 0, 1, so its size has to be refused before any row is painted.
    const Case cases[] = {
        {"png", png_header(100000, 100000), {100000, 100000}},
        {"gif", gif_header(65535, 65535), {65535, 65535}},
        {"webp", webp_header(60000, 60000), {60000, 60000}},
        {"jpeg", jpeg_with_size(65500, 65500), {65500, 65500}},
        {"bmp", testing::raw_bmp_bytes({.width = 30000, .height = -30000, .bits = 24}), {30000, 30000}},
        {"run-length bmp", testing::raw_bmp_bytes({.width = 30000, .height = 30000, .bits = 8, .compression = 1,
                                                    .pixels = {0, 1}}), {30000, 30000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = read_image_size(c.bytes);
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(*size, c.size);
        // Reset just before the decode, so only its allocations count.
        g_largest_new = 0;
        const std::string text = decode_error(c.bytes);
        // 16 MiB is far below any of these pictures' RGBA buffers (30000 × 30000 × 4 is 3.6 GB),
        // so passing shows that no such buffer was requested.
        EXPECT_LT(g_largest_new.load(), std::size_t(16) << 20);
        EXPECT_EQ(text, "The image is too large to open (" + std::to_string(c.size.width) + " x " +
                            std::to_string(c.size.height) + " pixels)");
    }
}

// Decoding by rows gives what decode_image gives, a band at a time, or hands the file
// back when it needs the whole picture.
TEST(Codec, RowsOfAnUprightJpegAreThoseOfTheWholeDecode) {
    const RgbaImage image = testing::gradient_image(37, 45, false);
    const Bytes jpeg = testing::jpeg_bytes(image, 90);
    const std::vector<std::uint8_t> cmyk_inks = {255, 0, 0, 255, 255, 255, 255, 255, 0, 40, 90, 200};
    struct Case {
        const char* name;
        Bytes bytes;
        bool by_rows;
    };
    // EXIF orientation 6 needs the picture turned, which takes all its rows at once, so that file
    // and the PNG are handed back. A JPEG cut short still goes by rows and must match what the
    // whole decode makes of it.
    const Case cases[] = {
        {"baseline", jpeg, true},
        {"gray", testing::jpeg_bytes(image, 90, true), true},
        {"progressive", testing::progressive_jpeg_bytes(image), true},
        {"adobe cmyk", testing::cmyk_jpeg_bytes(3, 1, cmyk_inks), true},
        {"exif upright", testing::jpeg_with_exif(jpeg, testing::exif_block(1)), true},
        {"cut short", Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3)), true},
        {"exif quarter turn", testing::jpeg_with_exif(jpeg, testing::exif_block(6)), false},
        {"png", *encode_png(image), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> rows;
        std::uint32_t bands = 0;
        // nullopt means the file is not decoded by rows, and the callback is never called;
        // otherwise the result carries the size or the error.
        const std::optional<Result<ImageSize>> size =
            decode_image_rows(c.bytes, [&](const std::uint8_t* first, std::uint32_t count, std::size_t stride) {
                ++bands;
                // Appends count rows of stride bytes each. The comparison with the whole decode
                // then requires stride to be width × 4, with no extra bytes.
                for (std::uint32_t i = 0; i < count; ++i) rows.insert(rows.end(), first + i * stride, first + (i + 1) * stride);
            });
        ASSERT_EQ(size.has_value(), c.by_rows);
        if (!c.by_rows) {
            EXPECT_EQ(bands, 0u);
            continue;
        }
        ASSERT_TRUE(*size) << size->error();
        const Result<RgbaImage> whole = decode_image(c.bytes);
        ASSERT_TRUE(whole) << whole.error();
        // The size reported by the row decoder matches the whole decode's picture.
        EXPECT_EQ(**size, (ImageSize{whole->width, whole->height}));
        EXPECT_EQ(rows, whole->pixels);
        EXPECT_GE(bands, whole->height > 16 ? 2u : 1u);  // never the whole picture at once
    }
}

TEST(Codec, RowsOfADamagedOrRefusedJpegEndWithTheWholeDecodesText) {
    const Bytes cases[] = {
        Bytes{0xFF, 0xD8, 0xFF},
        jpeg_with_size(65500, 65500),
    };
    for (const Bytes& bytes : cases) {
        g_largest_new = 0;
        // The callback does nothing. The damaged and the oversized file must still come back as a
        // result, not be handed back, with decode_image's own text and without a large allocation.
        const std::optional<Result<ImageSize>> size = decode_image_rows(bytes, [](const std::uint8_t*, std::uint32_t, std::size_t) {});
        ASSERT_TRUE(size.has_value());
        ASSERT_FALSE(*size);
        EXPECT_EQ(size->error(), decode_error(bytes));
        EXPECT_LT(g_largest_new.load(), std::size_t(16) << 20);
    }
}

TEST(Codec, ProgressiveJpegWorkingMemoryIsBounded) {
    // 11000 x 11000 fits the RGBA limit, but its coefficients (three full-size
    // planes of 16-bit values, 726 MB) do not fit libjpeg's share.
    const Bytes bytes = jpeg_with_size(11000, 11000, true);
    g_largest_new = 0;
    // A size check on the RGBA buffer alone would let this file through; the refusal must come
    // from its working memory, before libjpeg allocates its coefficient planes.
    EXPECT_EQ(decode_error(bytes), "The image needs too much memory to open");
    EXPECT_LT(g_largest_new.load(), std::size_t(16) << 20);
    // The same file at its real size decodes.
    EXPECT_TRUE(decode_image(testing::progressive_jpeg_bytes(testing::gradient_image(40, 30, false))));
}

TEST(Codec, SizesTheLibraryItselfRejects) {
    // 100000 x 100000 passes WebP's own area limit: refused from the header too.
    g_largest_new = 0;
    EXPECT_THAT(decode_error(webp_header(100000, 100000)), HasSubstr("The WebP file is damaged"));
    // read_image_size refuses it too, so the header check alone stops this file.
    EXPECT_FALSE(read_image_size(webp_header(100000, 100000)));
    EXPECT_LT(g_largest_new.load(), std::size_t(16) << 20);
}

TEST(Codec, TheLimitIsTheRgbaBufferSize) {
    // 8192 x 16384 x 4 bytes is exactly the limit; one row more passes it.
    EXPECT_TRUE(codec::check_decode_size({8192, 16384}));
    EXPECT_FALSE(codec::check_decode_size({8192, 16385}));
    // The all-ones size would need about 7.4 × 10^19 bytes, more than a 64-bit size holds, and it
    // is still refused; a zero width is refused as well.
    EXPECT_FALSE(codec::check_decode_size({0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_FALSE(codec::check_decode_size({0, 10}));
}

TEST(Codec, ZeroSizedImagesAreRefused) {
    // A GIF screen of width 0 is refused with the no-pixels text, not as damaged.
    EXPECT_EQ(decode_error(gif_header(0, 5)), "The image has no pixels");
}

// ---- files ----------------------------------------------------------------------------

class CodecFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep each test's directory apart from other tests and
        // from other runs at the same time.
        dir_ = std::filesystem::temp_directory_path() /
               ("plume-codec-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // Removes the directory and everything written in it.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void write(const std::filesystem::path& p, const Bytes& bytes) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the test reads it.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    std::filesystem::path dir_;
};

TEST_F(CodecFiles, WriteAndReadPng) {
    const RgbaImage image = testing::gradient_image(9, 7, true);
    ASSERT_TRUE(write_png(dir_ / "out.png", image));
    ASSERT_TRUE(write_png(dir_ / "out.png", image));  // replaces
    // Decoding from a path detects the format from the file's bytes.
    auto decoded = decode_image_file(dir_ / "out.png");
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, image);
}

TEST_F(CodecFiles, FileErrorsCarryTheSystemText) {
    auto missing = decode_image_file(dir_ / "missing.png");
    ASSERT_FALSE(missing);
    // The text is the system's ENOENT message, passed through unchanged, for reading and for
    // writing alike.
    EXPECT_EQ(missing.error(), "No such file or directory");
    Status s = write_png(dir_ / "no-such-folder" / "x.png", testing::gradient_image(2, 2, false));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "No such file or directory");
}

TEST_F(CodecFiles, ByExtensionDecodesAsTheNamedFormat) {
    const Bytes jpeg = testing::jpeg_bytes(testing::gradient_image(8, 8, false));
    // Three names for the same JPEG bytes: an upper-case JPG extension, a wrong png one and an
    // unknown one.
    write(dir_ / "a.JPG", jpeg);
    write(dir_ / "b.png", jpeg);
    write(dir_ / "c.unknown", jpeg);
    EXPECT_TRUE(decode_image_file_by_extension(dir_ / "a.JPG"));
    auto wrong = decode_image_file_by_extension(dir_ / "b.png");
    ASSERT_FALSE(wrong);
    // Named .png, the JPEG bytes are read as PNG and refused as damaged.
    EXPECT_THAT(wrong.error(), HasSubstr("PNG file is damaged"));
    // An extension that names no format still decodes, here from the JPEG bytes.
    EXPECT_TRUE(decode_image_file_by_extension(dir_ / "c.unknown"));
    // By the bytes, the misnamed file is fine.
    EXPECT_TRUE(decode_image_file(dir_ / "b.png"));
}

}  // namespace
}  // namespace plume
