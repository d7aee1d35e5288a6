// The BMP reader: one small file for each variant that common programs write, made
// here byte by byte and compared with the exact pixels it holds; the refusals of
// damaged files and of valid kinds the reader has no decoder for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_encoders.h"
#include "image/codec.h"

namespace plume {
namespace {

using testing::Bytes;
using testing::RawBmp;

// Pure primaries, white, and two colours that differ in every channel, so an expected pixel shows
// which palette entry or channel it came from.
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
constexpr Rgb kDark{10, 20, 30}, kLight{200, 210, 220};

// Compression values of the header.
constexpr std::uint32_t kRle8 = 1, kRle4 = 2, kBitFields = 3;

// A picture from its opaque colours, row by row from the top.
RgbaImage opaque(std::uint32_t w, std::uint32_t h, std::initializer_list<Rgb> colours) {
    // Each colour fills four bytes (red, green, blue, then alpha 255) in row-major order from the
    // top-left pixel, so callers pass exactly w × h colours, as every call in this file does.
    RgbaImage image(w, h);
    std::size_t i = 0;
    for (const Rgb& c : colours) {
        image.pixels[i++] = c.r;
        image.pixels[i++] = c.g;
        image.pixels[i++] = c.b;
        image.pixels[i++] = 255;
    }
    return image;
}

// For pictures with alpha: the bytes are red, green, blue, alpha for each pixel, row by row from
// the top, and assign makes the buffer exactly as long as the list.
RgbaImage rgba(std::uint32_t w, std::uint32_t h, std::initializer_list<std::uint8_t> bytes) {
    RgbaImage image(w, h);
    image.pixels.assign(bytes);
    return image;
}

// 256 colours that differ in every channel, so that an index read wrong shows.
std::vector<Rgb> full_palette() {
    std::vector<Rgb> palette;
    // Entry i is (i, 255 − i, i XOR 0x55); each channel is a one-to-one function of i, so two
    // indices never share a value in any channel. Entry 7, for instance, is (7, 248, 82).
    for (int i = 0; i < 256; ++i) palette.push_back(Rgb{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i ^ 0x55)});
    return palette;
}

// Builds the whole palette again for one entry; the expected pictures use it to name colours by
// index.
Rgb full(int i) { return full_palette()[std::size_t(i)]; }

std::vector<Rgb> sixteen_colours() {
    std::vector<Rgb> palette;
    // Entry i is (16i, 255 − 16i, i): entry 9 is (144, 111, 9) and entry 15 is (240, 15, 15).
    for (int i = 0; i < 16; ++i) palette.push_back(Rgb{std::uint8_t(i * 16), std::uint8_t(255 - i * 16), std::uint8_t(i)});
    return palette;
}

// One decodable file: the name goes into the failure trace, bmp is what raw_bmp_bytes turns into
// file bytes, and expected is the RGBA picture the reader must return.
struct Variant {
    const char* name;
    RawBmp bmp;
    RgbaImage expected;
};

// Not written by the run-length codes: transparent black.
constexpr std::uint8_t kNone[4] = {0, 0, 0, 0};

// In the packed depths the leftmost pixel sits in the highest bits of its byte, and every stored
// row is padded to a multiple of four bytes.
std::vector<Variant> variants() {
    std::vector<Variant> v;
    // Palette pictures of 3 x 2 (top row first): rows padded to four bytes.
    const RgbaImage one_bit = opaque(3, 2, {kLight, kDark, kLight, kDark, kLight, kLight});
    // Bottom-up, the first stored row is the picture's bottom row: kDark, kLight, kLight are
    // indices 0, 1, 1, so bits 011 at the high end of the byte give 0x60. The top row 101 gives
    // 0xA0, and each row is one byte padded to four.
    v.push_back({"1 bit, bottom-up", {.width = 3, .height = 2, .bits = 1, .palette = {kDark, kLight},
                                      .pixels = {0x60, 0, 0, 0, 0xA0, 0, 0, 0}}, one_bit});
    // A negative height stores the rows top first, so the same two rows in the other order give
    // the same picture.
    v.push_back({"1 bit, top-down", {.width = 3, .height = -2, .bits = 1, .palette = {kDark, kLight},
                                     .pixels = {0xA0, 0, 0, 0, 0x60, 0, 0, 0}}, one_bit});
    // 0xD8 is 11 01 10 00: indices 3, 1, 2 (white, green, blue) and two padding bits.
    v.push_back({"2 bits", {.width = 3, .height = 1, .bits = 2, .palette = {kRed, kGreen, kBlue, kWhite},
                            .pixels = {0xD8, 0, 0, 0}}, opaque(3, 1, {kWhite, kGreen, kBlue})});
    const RgbaImage four_bits = opaque(3, 2, {kBlue, kRed, kGreen, kGreen, kBlue, kRed});
    // Bottom row 0x12 0x00 holds indices 1, 2, 0 (green, blue, red), and top row 0x20 0x10 holds
    // 2, 0, 1; the fourth nibble of each row is padding.
    v.push_back({"4 bits with a palette of three, bottom-up",
                 {.width = 3, .height = 2, .bits = 4, .palette = {kRed, kGreen, kBlue}, .colours_used = 3,
                  .pixels = {0x12, 0x00, 0, 0, 0x20, 0x10, 0, 0}}, four_bits});
    v.push_back({"4 bits, top-down",
                 {.width = 3, .height = -2, .bits = 4, .palette = {kRed, kGreen, kBlue}, .colours_used = 3,
                  .pixels = {0x20, 0x10, 0, 0, 0x12, 0x00, 0, 0}}, four_bits});
    // Nibbles 0, 5, 1: index 5 lies past the two colours given and must come out as opaque black,
    // not as an error.
    v.push_back({"4 bits, an index past the palette is black",
                 {.width = 3, .height = 1, .bits = 4, .palette = {kRed, kGreen}, .colours_used = 2,
                  .pixels = {0x05, 0x10, 0, 0}}, opaque(3, 1, {kRed, Rgb{0, 0, 0}, kGreen})});
    // Bottom row 7, 200, 1 and top row 0, 128, 255, each with one padding byte to reach four.
    v.push_back({"8 bits with all 256 colours",
                 {.width = 3, .height = 2, .bits = 8, .palette = full_palette(), .pixels = {7, 200, 1, 0, 0, 128, 255, 0}},
                 opaque(3, 2, {full(0), full(128), full(255), full(7), full(200), full(1)})});
    // The top row is stored first: indices 3, 0, 2 give white, red, blue, then 1, 1, 0 give green,
    // green, red.
    v.push_back({"8 bits with a palette of four, top-down",
                 {.width = 3, .height = -2, .bits = 8, .palette = {kRed, kGreen, kBlue, kWhite}, .colours_used = 4,
                  .pixels = {3, 0, 2, 0, 1, 1, 0, 0}}, opaque(3, 2, {kWhite, kRed, kBlue, kGreen, kGreen, kRed})});
    // With a 108-byte header, only two palette entries lie between the header and the pixels;
    // indices 1, 0 give green, then red.
    v.push_back({"8 bits, V4 header, the palette stops where the pixels start",
                 {.header_size = 108, .width = 2, .height = 1, .bits = 8, .palette = {kRed, kGreen},
                  .pixels = {1, 0, 0, 0}}, opaque(2, 1, {kGreen, kRed})});

    // 16 bits: 5 bits a channel by default, scaled to the nearest 8-bit value.
    v.push_back({"16 bits 555", {.width = 3, .height = 1, .bits = 16, .pixels = {0x00, 0x7C, 0x1F, 0x8E, 0xE0, 0x03, 0, 0}},
                 opaque(3, 1, {kRed, Rgb{25, 132, 255}, kGreen})});
    // Under masks 0xF800, 0x07E0, 0x001F, 0x0C22 has red 1 of 31, green 33 of 63 and blue 2 of 31,
    // which round to 8, 134 (33 × 255 / 63 ≈ 133.6) and 16.
    v.push_back({"16 bits 565", {.width = 2, .height = 1, .bits = 16, .compression = kBitFields,
                                 .masks = {0xF800, 0x07E0, 0x001F}, .pixels = {0x00, 0xF8, 0x22, 0x0C}},
                 opaque(2, 1, {kRed, Rgb{8, 134, 16}})});
    // A zero mask gives that channel 0, so the all-ones pixel 0xFFFF becomes yellow.
    v.push_back({"16 bits with bit fields, no blue mask", {.width = 1, .height = 1, .bits = 16, .compression = kBitFields,
                                                           .masks = {0xF800, 0x07E0, 0}, .pixels = {0xFF, 0xFF, 0, 0}},
                 opaque(1, 1, {Rgb{255, 255, 0}})});
    // Under these masks, 0x8F3C is alpha 8, red 15, green 3, blue 12; 4-bit values scale by 17,
    // giving 136, 255, 51, 204.
    v.push_back({"16 bits 4444 with alpha, V5 header",
                 {.header_size = 124, .width = 1, .height = 1, .bits = 16, .compression = kBitFields,
                  .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}, .pixels = {0x3C, 0x8F, 0, 0}},
                 rgba(1, 1, {255, 51, 204, 136})});

    // 24 bits: blue, green, red.
    const RgbaImage colours = opaque(3, 2, {kRed, kGreen, kBlue, kWhite, Rgb{0, 0, 0}, Rgb{1, 2, 3}});
    // Red, green, blue as stored bytes, then three bytes that pad the nine-byte row to twelve.
    const Bytes top_row = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};
    // White, black, and the bytes 3, 2, 1, which read back as Rgb{1, 2, 3}.
    const Bytes bottom_row = {255, 255, 255, 0, 0, 0, 3, 2, 1, 0, 0, 0};
    // Joins two stored rows in file order.
    auto rows = [](const Bytes& first, const Bytes& second) {
        Bytes b = first;
        b.insert(b.end(), second.begin(), second.end());
        return b;
    };
    // Bottom-up, so the bottom row is stored first.
    v.push_back({"24 bits, bottom-up", {.width = 3, .height = 2, .pixels = rows(bottom_row, top_row)}, colours});
    v.push_back({"24 bits, top-down", {.width = 3, .height = -2, .pixels = rows(top_row, bottom_row)}, colours});
    const Bytes both_rows = rows(bottom_row, top_row);
    // Drops the final three bytes, which are the padding of the last stored row (the top one); the
    // reader must not need them.
    v.push_back({"24 bits, the last row without its padding",
                 {.width = 3, .height = 2, .pixels = Bytes(both_rows.begin(), both_rows.end() - 3)}, colours});
    // A colour table in a 24-bit file plays no part in the pixels: the stored bytes 30, 20, 10
    // still read as red 10, green 20, blue 30.
    v.push_back({"24 bits with a colour table", {.width = 1, .height = 1, .palette = {Rgb{9, 9, 9}, Rgb{8, 8, 8}},
                                                 .colours_used = 2, .pixels = {30, 20, 10, 0}},
                 opaque(1, 1, {Rgb{10, 20, 30}})});
    // Seven bytes lie between the headers and the pixels, so the reader has to start from the
    // header's pixel offset.
    v.push_back({"24 bits with a gap before the pixels", {.width = 1, .height = 1, .gap = 7, .pixels = {30, 20, 10, 0}},
                 opaque(1, 1, {Rgb{10, 20, 30}})});

    // 32 bits.
    v.push_back({"32 bits with alpha in the fourth byte",
                 {.width = 2, .height = 1, .bits = 32, .pixels = {10, 20, 30, 128, 1, 2, 3, 0}},
                 rgba(2, 1, {30, 20, 10, 128, 3, 2, 1, 0})});
    // When every fourth byte is zero, the reader takes the pixels as opaque; with one non-zero
    // fourth byte, as in the case above, those bytes are alpha, and zeros stay 0.
    v.push_back({"32 bits whose fourth bytes are all zero are opaque",
                 {.width = 2, .height = 1, .bits = 32, .pixels = {10, 20, 30, 0, 40, 50, 60, 0}},
                 opaque(2, 1, {Rgb{30, 20, 10}, Rgb{60, 50, 40}})});
    // The masks put red in bits 16–23 and alpha in the top byte, so 3, 2, 1, 255 is 0xFF010203:
    // red 1, green 2, blue 3, alpha 255. The explicit alpha mask keeps the zero alpha of the
    // second pixel, and the top row comes first.
    v.push_back({"32 bits, V5 header with bit fields, top-down",
                 {.header_size = 124, .width = 2, .height = -2, .bits = 32, .compression = kBitFields,
                  .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                  .pixels = {3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 10, 13, 12, 11, 14}},
                 rgba(2, 2, {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12, 13, 14})});
    // The masks follow byte order red, green, blue, alpha, so each stored byte goes to the output
    // unchanged.
    v.push_back({"32 bits, V4 header with bit fields in RGBA order",
                 {.header_size = 108, .width = 1, .height = 1, .bits = 32, .compression = kBitFields,
                  .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, .pixels = {0x10, 0x20, 0x30, 0x40}},
                 rgba(1, 1, {0x10, 0x20, 0x30, 0x40})});
    // The word is 0xBFF80000. Red (bits 20–29) is 1023 → 255, and green (bits 10–19) is 512 → 512
    // × 255 / 1023 ≈ 127.6 → 128. Blue is 0, and the 2-bit alpha 2 becomes 2 × 255 / 3 = 170.
    v.push_back({"32 bits 10-10-10-2, V3 header",
                 {.header_size = 56, .width = 1, .height = 1, .bits = 32, .compression = kBitFields,
                  .masks = {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000}, .pixels = {0x00, 0x00, 0xF8, 0xBF}},
                 rgba(1, 1, {255, 128, 0, 170})});

    // OS/2: 12-byte header, three bytes a palette entry; and an OS/2 2 header.
    v.push_back({"OS/2 1 bit", {.header_size = 12, .width = 3, .height = 2, .bits = 1, .palette = {kDark, kLight},
                                .pixels = {0x60, 0, 0, 0, 0xA0, 0, 0, 0}}, one_bit});
    // 0xF0 0x90 holds indices 15, 0, 9; the fourth nibble pads.
    v.push_back({"OS/2 4 bits", {.header_size = 12, .width = 3, .height = 1, .bits = 4, .palette = sixteen_colours(),
                                 .pixels = {0xF0, 0x90, 0, 0}},
                 opaque(3, 1, {sixteen_colours()[15], sixteen_colours()[0], sixteen_colours()[9]})});
    // The same rows as the 8-bit case with a 40-byte header, read through three-byte palette
    // entries.
    v.push_back({"OS/2 8 bits", {.header_size = 12, .width = 3, .height = 2, .bits = 8, .palette = full_palette(),
                                 .pixels = {7, 200, 1, 0, 0, 128, 255, 0}},
                 opaque(3, 2, {full(0), full(128), full(255), full(7), full(200), full(1)})});
    // Index 200 lies past the two-entry palette and comes out as opaque black.
    v.push_back({"OS/2 8 bits, a palette of two", {.header_size = 12, .width = 3, .height = 1, .bits = 8,
                                                   .palette = {kDark, kLight}, .pixels = {1, 0, 200, 0}},
                 opaque(3, 1, {kLight, kDark, Rgb{0, 0, 0}})});
    // The 24-bit pixel is read the same under the short header as under the long one.
    v.push_back({"OS/2 24 bits", {.header_size = 12, .width = 1, .height = 1, .pixels = {30, 20, 10, 0}},
                 opaque(1, 1, {Rgb{10, 20, 30}})});
    // A 64-byte OS/2 2 header with the same palette and pixels as the 12-byte case above.
    v.push_back({"OS/2 2 header, 4 bits", {.header_size = 64, .width = 3, .height = 1, .bits = 4, .palette = sixteen_colours(),
                                           .pixels = {0xF0, 0x90, 0, 0}},
                 opaque(3, 1, {sixteen_colours()[15], sixteen_colours()[0], sixteen_colours()[9]})});

    // Run-length: rows from the bottom, as the uncompressed ones.
    {
        // A run, an end of row; a literal run of three (padded) and a run of one; a
        // jump right and an end of picture before the row is full.
        RgbaImage expected = opaque(4, 3, {kRed, kBlue, kBlue, kRed, kBlue, kWhite, kGreen, kRed, kGreen, kGreen, kGreen, kRed});
        // From the bottom row: 3,1 paints three greens and 0,0 ends the row. 0,3 is a literal of
        // indices 2, 3, 1 plus a pad byte to keep it even, and 1,0 paints red, which fills the
        // middle row. 0,2 then jumps 1 right on the top row, 2,2 paints two blues, and 0,1 ends
        // the picture. The three pixels never painted (top left, top right, bottom right) are
        // cleared here.
        for (auto [x, y] : {std::pair{0u, 0u}, {3u, 0u}, {3u, 2u}}) std::copy(kNone, kNone + 4, expected.at(x, y));
        v.push_back({"RLE8", {.width = 4, .height = 3, .bits = 8, .compression = kRle8, .palette = {kRed, kGreen, kBlue, kWhite},
                              .pixels = {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 1, 0, 0, 0, 0, 2, 1, 0, 2, 2, 0, 1}},
                     expected});
    }
    {
        // A jump down a row, and a run longer than its row, which is cut.
        RgbaImage expected = opaque(3, 3, {kWhite, kWhite, kWhite, kRed, kRed, kBlue, kRed, kRed, kRed});
        // From the bottom: 1,0 paints one red, and the jump 0,2,1,1 moves one right and one row
        // up. 1,2 paints blue at the middle row's right end, and 0,0 passes to the top row. There
        // 4,3 asks for four whites, but only three fit. The four pixels these codes skip are
        // cleared.
        for (auto [x, y] : {std::pair{0u, 1u}, {1u, 1u}, {1u, 2u}, {2u, 2u}}) std::copy(kNone, kNone + 4, expected.at(x, y));
        v.push_back({"RLE8 with a jump down and a run cut at its row's end",
                     {.width = 3, .height = 3, .bits = 8, .compression = kRle8, .palette = {kRed, kGreen, kBlue, kWhite},
                      .pixels = {1, 0, 0, 2, 1, 1, 1, 2, 0, 0, 4, 3, 0, 1}},
                     expected});
    }
    // With a negative height, the codes fill the top row first (red, then green), and after 0,0
    // the row below.
    v.push_back({"RLE8, top-down", {.width = 2, .height = -2, .bits = 8, .compression = kRle8, .palette = {kRed, kGreen},
                                    .pixels = {1, 0, 1, 1, 0, 0, 2, 1, 0, 1}},
                 opaque(2, 2, {kRed, kGreen, kGreen, kGreen})});
    // A run that paints the last pixel is enough; the missing 0,1 code is accepted only because
    // the picture is already full.
    v.push_back({"RLE8 without an end code after its last pixel",
                 {.width = 2, .height = 1, .bits = 8, .compression = kRle8, .palette = {kRed, kGreen}, .pixels = {2, 1}},
                 opaque(2, 1, {kGreen, kGreen})});
    // RLE4 runs alternate a byte's two nibbles: 5, 0x01 gives 0, 1, 0, 1, 0 (red, green, red,
    // green, red) on the bottom row. The literal 0,5 reads nibbles 2, 1, 0, 1, 2 from three bytes,
    // then one pad byte, for the top row.
    v.push_back({"RLE4", {.width = 5, .height = 2, .bits = 4, .compression = kRle4, .palette = {kRed, kGreen, kBlue},
                          .pixels = {5, 0x01, 0, 0, 0, 5, 0x21, 0x01, 0x20, 0, 0, 1}},
                 opaque(5, 2, {kBlue, kGreen, kRed, kGreen, kBlue, kRed, kGreen, kRed, kGreen, kRed})});
    return v;
}

// Each variant is checked three ways: detection from its bytes, its size from the header alone,
// and the full decode.
TEST(BmpCodec, EveryVariantGivesTheExactPixelsItHolds) {
    for (const Variant& c : variants()) {
        // The variant's name appears in any failure below, so the loop shows which file broke.
        SCOPED_TRACE(c.name);
        const Bytes bytes = testing::raw_bmp_bytes(c.bmp);
        ASSERT_EQ(guess_format(bytes), ImageFormat::Bmp);
        auto size = read_image_size(bytes);
        ASSERT_TRUE(size) << size.error();
        // The size must be positive even for top-down files, whose stored height is negative.
        EXPECT_EQ(*size, (ImageSize{c.expected.width, c.expected.height}));
        auto decoded = decode_image(bytes);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.expected);
    }
}

// Leaves `value` in stack and heap memory that the next call may reuse.
[[gnu::noinline]] void scribble(std::uint8_t value) {
    // volatile keeps these writes from being dropped, and noinline gives the function a frame of
    // its own, so the bytes stay in stack memory that the next call's frame overlaps.
    volatile std::uint8_t stack[16384];
    for (std::size_t i = 0; i < sizeof stack; ++i) stack[i] = value;
    // 64 KiB filled and freed at once, so that a later allocation of similar size may get this
    // memory with the fill still in it.
    auto* heap = new std::vector<std::uint8_t>(std::size_t(1) << 16, value);
    delete heap;
}

// Every pixel comes from the file: a palette shorter than the indices reach, or one
// cut short by the pixels' offset, never lends a colour from memory the reader did
// not fill.
TEST(BmpCodec, Os2FilesDecodeToTheSameBytesEveryTime) {
    // Only the files with a 12-byte header are decoded, each four times after a different fill; a
    // pixel taken from memory the reader never filled would differ between the rounds and from the
    // expected picture.
    for (const Variant& c : variants()) {
        if (c.bmp.header_size != 12) continue;
        SCOPED_TRACE(c.name);
        const Bytes bytes = testing::raw_bmp_bytes(c.bmp);
        for (std::uint8_t junk : {0x00, 0x5A, 0xA5, 0xFF}) {
            scribble(junk);
            const auto decoded = decode_image(bytes);
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(*decoded, c.expected);
        }
    }
}

// Each refusal says what is wrong with that file, whatever failed before it.
TEST(BmpCodec, DamagedFilesSayWhatIsWrong) {
    // A 2 × 2 RLE8 template; with_codes replaces its height and its codes for each case.
    const RawBmp rle8{.width = 2, .height = 2, .bits = 8, .compression = kRle8, .palette = {kRed, kGreen}};
    const auto with_codes = [&](std::int32_t height, Bytes codes) {
        RawBmp b = rle8;
        b.height = height;
        b.pixels = std::move(codes);
        return testing::raw_bmp_bytes(b);
    };
    // A 3 × 2 24-bit file: two rows of nine bytes padded to twelve, every byte 7.
    const Bytes plain = testing::raw_bmp_bytes({.width = 3, .height = 2, .pixels = Bytes(24, 7)});
    // An 8-bit file with a full 256-entry palette of 1024 bytes, so a cut at 154 bytes falls
    // inside the palette.
    const Bytes with_palette = testing::raw_bmp_bytes({.width = 1, .height = 1, .bits = 8, .palette = full_palette(), .pixels = {1, 0, 0, 0}});
    // Overwrites bytes from offset at. The offsets used are those of the standard BMP headers: 10
    // pixel offset, 14 header size, 18 width, 22 height, 28 bits a pixel, 30 compression;
    // multi-byte values are little-endian.
    const auto patched = [](Bytes b, std::size_t at, std::initializer_list<std::uint8_t> values) {
        for (std::uint8_t value : values) b[at++] = value;
        return b;
    };
    const std::string ends = "The BMP file is damaged: it ends too early";
    const std::string past = "The BMP file is damaged: its run-length data runs past the end of the picture";
    const std::string misfit = "The BMP file is damaged: its compression does not fit its bit depth";
    struct Case {
        const char* name;
        Bytes bytes;
        std::string text;
    };
    // The run-length data 2,1,0,0 on two rows stops before the top row is painted, so the file
    // ends too early. On one row, anything painted after the end-of-row code or the 5-row jump
    // lies past the picture. {0xFD, 0xFF, 0xFF, 0xFF} is a width of −3, {0, 1, 0, 0} an offset of
    // 256, and {0, 1} a header size of 256.
    const Case cases[] = {
        {"the signature alone", Bytes{'B', 'M'}, ends},
        {"the header cut", Bytes(plain.begin(), plain.begin() + 30), ends},
        {"the palette cut", Bytes(with_palette.begin(), with_palette.begin() + 154), ends},
        {"the last row cut", Bytes(plain.begin(), plain.end() - 4), ends},
        {"the bit masks cut", [&] {
             Bytes b = testing::raw_bmp_bytes({.width = 1, .height = 1, .bits = 16, .compression = kBitFields,
                                               .masks = {0xF800, 0x07E0, 0x001F}, .pixels = {0, 0, 0, 0}});
             return Bytes(b.begin(), b.begin() + 60);
         }(), ends},
        {"a literal run past the end of the file", with_codes(2, {0, 5, 1, 0}), ends},
        {"run-length data ending before the picture", with_codes(2, {2, 1, 0, 0}), ends},
        {"a jump cut", with_codes(2, {0, 2, 1}), ends},
        {"a run below the last row", with_codes(1, {2, 1, 0, 0, 1, 1}), past},
        {"a literal run below the last row", with_codes(1, {0, 0, 0, 3, 1, 1, 1, 0}), past},
        {"a jump below the picture, then a run", with_codes(1, {0, 2, 0, 5, 1, 1, 0, 1}), past},
        {"RLE4 on 8 bits", patched(with_codes(2, {0, 1}), 30, {kRle4}), misfit},
        {"RLE8 on 4 bits", patched(with_codes(2, {0, 1}), 28, {4}), misfit},
        {"bit fields on 24 bits", patched(plain, 30, {kBitFields}), misfit},
        {"the pixels' offset inside the header", patched(plain, 10, {20, 0, 0, 0}),
         "The BMP file is damaged: its pixel data starts inside its header"},
        {"the pixels' offset past the end", patched(plain, 10, {0, 1, 0, 0}), ends},
        {"a header size of 8", patched(plain, 14, {8}), "The BMP file is damaged: its header size is not valid"},
        {"a header larger than the file", patched(plain, 14, {0, 1}), ends},
        {"a negative width", patched(plain, 18, {0xFD, 0xFF, 0xFF, 0xFF}), "The BMP file is damaged: its width is negative"},
        {"3 bits a pixel", patched(plain, 28, {3}), "The BMP file is damaged: its bit depth is not valid (3)"},
        {"compression 9", patched(plain, 30, {9}), "The BMP file is damaged: its compression is unknown (9)"},
        {"no height", patched(plain, 22, {0, 0, 0, 0}), "The image has no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The format is given, so each file is read as BMP whatever its first bytes are.
        const auto decoded = decode_image(c.bytes, ImageFormat::Bmp);
        ASSERT_FALSE(decoded);
        // Each case must give its own text in full, not just any BMP error.
        EXPECT_EQ(decoded.error(), c.text);
    }
    // With the format given, a file whose first two bytes are not BM is refused by the BMP reader
    // itself, with its own text.
    const auto foreign = decode_image(Bytes{'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, ImageFormat::Bmp);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), "The BMP file is damaged: it does not start with the BMP signature");
}

// Valid files of a variant without a decoder here are refused as such, from their
// header (so import leaves them out too), and never called damaged.
TEST(BmpCodec, KindsWithoutADecoderSaySo) {
    struct Case {
        const char* name;
        RawBmp bmp;
        const char* reason;
    };
    // The same compression number means different things under different headers. 3 is bit fields
    // elsewhere in this file but Huffman coding under the 64-byte OS/2 2 header, and 4 is JPEG
    // under the usual header but 24-bit run-lengths under that one.
    const Case cases[] = {
        {"JPEG inside", {.width = 2, .height = 2, .bits = 0, .compression = 4, .pixels = {0xFF, 0xD8, 0xFF, 0xD9}},
         "its pixels are stored as JPEG"},
        {"PNG inside", {.width = 2, .height = 2, .bits = 0, .compression = 5, .pixels = {0x89, 'P', 'N', 'G'}},
         "its pixels are stored as PNG"},
        {"64 bits", {.width = 1, .height = 1, .bits = 64, .pixels = Bytes(8, 0)}, "it has 64 bits a pixel"},
        {"CMYK", {.width = 1, .height = 1, .bits = 32, .compression = 11, .pixels = Bytes(4, 0)}, "its pixels are CMYK"},
        {"OS/2 Huffman", {.header_size = 64, .width = 8, .height = 1, .bits = 1, .compression = 3, .palette = {kDark, kLight},
                          .pixels = Bytes(4, 0)}, "its pixels are Huffman-coded"},
        {"OS/2 RLE24", {.header_size = 64, .width = 1, .height = 1, .bits = 24, .compression = 4, .pixels = {1, 0, 0, 0, 0, 1}},
         "its pixels are 24-bit run-lengths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = testing::raw_bmp_bytes(c.bmp);
        // All these refusals share one prefix, different from the damaged-file texts, followed by
        // the reason for each kind.
        const std::string expected = std::string("The file is a kind of BMP this program cannot read: ") + c.reason;
        // The header is enough to refuse these files, so reading the size fails with the same text
        // as decoding.
        const auto size = read_image_size(bytes);
        ASSERT_FALSE(size);
        EXPECT_EQ(size.error(), expected);
        const auto decoded = decode_image(bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), expected);
    }
}

}  // namespace
}  // namespace plume
