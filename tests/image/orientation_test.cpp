// EXIF orientation: the eight values on files the test makes (JPEG in both byte
// orders, PNG eXIf, WebP EXIF), the upright size from the header, the two ways of
// turning the pixels, and damaged or hostile EXIF data that must change nothing.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/codec.h"
#include "image/orientation.h"
#include "support/image_encoders.h"

namespace plume {
namespace {

using testing::Bytes;
using Color = std::array<std::uint8_t, 3>;

constexpr Color kRed{230, 30, 30};
constexpr Color kGreen{30, 200, 40};
constexpr Color kBlue{30, 40, 220};
constexpr Color kWhite{245, 245, 245};

// Stored as the camera wrote it: 64 x 32, a colour in each quarter.
RgbaImage stored_picture() {
    RgbaImage image(64, 32);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const bool right = x >= 32;
            const bool bottom = y >= 16;
            const Color& c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
            std::uint8_t* p = image.at(x, y);
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    }
    return image;
}

// The corners of the upright picture, from the tag's own definition: which side of
// the picture the stored first row and first column show.
struct Case {
    ExifOrientation orientation;
    const char* rows_and_columns;  // "0th row is visual ..., 0th column is visual ..."
    Color top_left, top_right, bottom_left, bottom_right;
};
constexpr Case kCases[] = {
    {1, "top, left", kRed, kGreen, kBlue, kWhite},
    {2, "top, right", kGreen, kRed, kWhite, kBlue},
    {3, "bottom, right", kWhite, kBlue, kGreen, kRed},
    {4, "bottom, left", kBlue, kWhite, kRed, kGreen},
    {5, "left, top", kRed, kBlue, kGreen, kWhite},
    {6, "right, top", kBlue, kRed, kWhite, kGreen},
    {7, "right, bottom", kWhite, kGreen, kBlue, kRed},
    {8, "left, bottom", kGreen, kWhite, kRed, kBlue},
};

bool near(const std::uint8_t* got, const Color& want, int tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(int(got[i]) - int(want[i])) > tolerance) return false;
    }
    return true;
}

std::string describe(const std::uint8_t* p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

// Decodes the file and checks the upright size, from the header and from the
// pixels, and the colour near each corner.
void expect_upright(const Bytes& file, const Case& c, int tolerance) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " (" + c.rows_and_columns + ")");
    const bool turned = c.orientation >= 5;
    const ImageSize upright{turned ? 32u : 64u, turned ? 64u : 32u};
    Result<ImageSize> header = read_image_size(file);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(*header, upright);
    Result<RgbaImage> image = decode_image(file);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, upright.width);
    ASSERT_EQ(image->height, upright.height);
    const std::uint32_t r = image->width - 5;
    const std::uint32_t b = image->height - 5;
    EXPECT_TRUE(near(image->at(4, 4), c.top_left, tolerance)) << "top left " << describe(image->at(4, 4));
    EXPECT_TRUE(near(image->at(r, 4), c.top_right, tolerance)) << "top right " << describe(image->at(r, 4));
    EXPECT_TRUE(near(image->at(4, b), c.bottom_left, tolerance)) << "bottom left " << describe(image->at(4, b));
    EXPECT_TRUE(near(image->at(r, b), c.bottom_right, tolerance)) << "bottom right " << describe(image->at(r, b));
}

TEST(ImageOrientation, EveryValueOfAJpegInBothByteOrdersComesOutUpright) {
    const Bytes jpeg = testing::jpeg_bytes(stored_picture(), 95);
    for (const Case& c : kCases) {
        for (bool big_endian : {false, true}) {
            SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
            expect_upright(testing::jpeg_with_exif(jpeg, testing::exif_block(c.orientation, big_endian)), c, 40);
        }
    }
}

TEST(ImageOrientation, PngExifAndWebpExifChunksAreHonouredToo) {
    const RgbaImage picture = stored_picture();
    Result<std::vector<std::uint8_t>> png = encode_png(picture);
    ASSERT_TRUE(png);
    const Bytes webp = testing::webp_lossless_bytes(picture);
    for (const Case& c : kCases) {
        const Bytes exif = testing::exif_block(c.orientation, c.orientation % 2 == 0);
        {
            SCOPED_TRACE("PNG");
            expect_upright(testing::png_with_exif(*png, exif), c, 0);
        }
        {
            SCOPED_TRACE("WebP");
            expect_upright(testing::webp_with_exif(webp, exif), c, 0);
        }
    }
}

TEST(ImageOrientation, AFileWithoutExifOrWithOtherApp1DataStaysAsStored) {
    const Bytes jpeg = testing::jpeg_bytes(stored_picture(), 95);
    expect_upright(jpeg, kCases[0], 40);
    // XMP lives in APP1 as well; only the "Exif" one counts.
    Bytes xmp = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10};
    for (char ch : std::string("http://ns.adobe")) xmp.push_back(std::uint8_t(ch));
    xmp.pop_back();  // 14 bytes of payload
    xmp.insert(xmp.end(), jpeg.begin() + 2, jpeg.end());
    expect_upright(xmp, kCases[0], 40);
    // The TIFF data with the "Exif\0\0" prefix, as some writers put it in a PNG.
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes block = testing::exif_block(6);
    prefixed.insert(prefixed.end(), block.begin(), block.end());
    EXPECT_EQ(exif_orientation(prefixed), 6);
}

// Hand-made damage on a valid little-endian block with Orientation 6: every one must
// be read as upright (or, where the tag is still intact, as 6), never out of bounds.
TEST(ImageOrientation, DamagedExifIsIgnoredWithinItsBounds) {
    const Bytes good = testing::exif_block(6);
    ASSERT_EQ(exif_orientation(good), 6);
    ASSERT_EQ(exif_orientation(testing::exif_block(6, true)), 6);
    struct Damage {
        const char* what;
        void (*apply)(Bytes&);
        ExifOrientation want;
    };
    const Damage damages[] = {
        {"unknown byte order", [](Bytes& b) { b[0] = 'X'; }, 1},
        {"wrong magic number", [](Bytes& b) { b[2] = 43; }, 1},
        {"IFD offset past the end", [](Bytes& b) { b[4] = 0xF0; b[7] = 0x7F; }, 1},
        {"IFD offset at the very end", [](Bytes& b) { b[4] = std::uint8_t(b.size()); }, 1},
        {"entry count past the end, the tag still inside", [](Bytes& b) { b[8] = 0xFF; b[9] = 0xFF; }, 6},
        {"cut inside the orientation entry", [](Bytes& b) { b.resize(8 + 2 + 12 + 6); }, 1},
        {"value 0", [](Bytes& b) { b[8 + 2 + 12 + 8] = 0; }, 1},
        {"value 9", [](Bytes& b) { b[8 + 2 + 12 + 8] = 9; }, 1},
        {"value 0x0106", [](Bytes& b) { b[8 + 2 + 12 + 9] = 1; }, 1},
        {"type ASCII", [](Bytes& b) { b[8 + 2 + 12 + 2] = 2; }, 1},
        {"count 0", [](Bytes& b) { b[8 + 2 + 12 + 4] = 0; }, 1},
        {"only the header", [](Bytes& b) { b.resize(8); }, 1},
        {"shorter than the header", [](Bytes& b) { b.resize(5); }, 1},
    };
    for (const Damage& d : damages) {
        Bytes block = good;
        d.apply(block);
        // A copy of exactly the damaged size, so a read past it is caught by the
        // address sanitizer.
        std::vector<std::uint8_t> exact(block.begin(), block.end());
        exact.shrink_to_fit();
        EXPECT_EQ(exif_orientation(exact), d.want) << d.what;
    }
    // A LONG is taken as well as the SHORT the standard asks for.
    Bytes as_long = good;
    as_long[8 + 2 + 12 + 2] = 4;
    EXPECT_EQ(exif_orientation(as_long), 6);
}

TEST(ImageOrientation, BrokenContainersGiveNoExifBlock) {
    const Bytes exif = testing::exif_block(6);
    const Bytes jpeg = testing::jpeg_with_exif(testing::jpeg_bytes(stored_picture(), 90), exif);
    ASSERT_EQ(file_orientation(jpeg, ImageFormat::Jpeg), 6);
    // The APP1 length runs past the file.
    Bytes cut(jpeg.begin(), jpeg.begin() + 20);
    EXPECT_TRUE(find_exif_block(cut, ImageFormat::Jpeg).empty());
    // A segment length below 2.
    Bytes tiny = jpeg;
    tiny[4] = 0;
    tiny[5] = 1;
    EXPECT_TRUE(find_exif_block(tiny, ImageFormat::Jpeg).empty());
    // Only SOI and fill bytes.
    EXPECT_TRUE(find_exif_block(Bytes{0xFF, 0xD8, 0xFF, 0xFF}, ImageFormat::Jpeg).empty());

    Result<std::vector<std::uint8_t>> png_plain = encode_png(stored_picture());
    ASSERT_TRUE(png_plain);
    Bytes png = testing::png_with_exif(*png_plain, exif);
    ASSERT_EQ(file_orientation(png, ImageFormat::Png), 6);
    Bytes long_chunk = png;
    long_chunk[33] = 0x7F;  // the eXIf chunk's length, now past the file
    EXPECT_TRUE(find_exif_block(long_chunk, ImageFormat::Png).empty());
    EXPECT_TRUE(find_exif_block(Bytes(png.begin(), png.begin() + 40), ImageFormat::Png).empty());

    const Bytes webp = testing::webp_with_exif(testing::webp_lossless_bytes(stored_picture()), exif);
    ASSERT_EQ(file_orientation(webp, ImageFormat::WebP), 6);
    Bytes huge_riff = webp;
    huge_riff[4] = huge_riff[5] = huge_riff[6] = huge_riff[7] = 0xFF;  // RIFF size past the file
    EXPECT_EQ(file_orientation(huge_riff, ImageFormat::WebP), 6);  // read up to the real end
    Bytes bad_chunk = webp;
    bad_chunk[16] = bad_chunk[17] = bad_chunk[18] = 0xFF;  // VP8X's size, past the file
    EXPECT_TRUE(find_exif_block(bad_chunk, ImageFormat::WebP).empty());

    // Formats without EXIF, and bytes of another format under a wrong label.
    EXPECT_TRUE(find_exif_block(jpeg, ImageFormat::Gif).empty());
    EXPECT_TRUE(find_exif_block(png, ImageFormat::Jpeg).empty());
}

// Mirrors and the half turn work in the buffer; the quarter turns either copy or
// rearrange in place, and both must give the same picture, on sizes with odd sides
// and with a single row or column.
TEST(ImageOrientation, TurningInPlaceMatchesTurningIntoACopy) {
    const std::array<ImageSize, 4> sizes = {ImageSize{7, 5}, ImageSize{1, 9}, ImageSize{9, 1}, ImageSize{6, 6}};
    for (const ImageSize& size : sizes) {
        const RgbaImage picture = testing::gradient_image(size.width, size.height, true);
        for (ExifOrientation o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " orientation " +
                         std::to_string(o));
            RgbaImage copied = picture;
            apply_orientation(copied, o);
            RgbaImage in_place = picture;
            apply_orientation(in_place, o, 0);
            EXPECT_EQ(copied, in_place);
            EXPECT_EQ((ImageSize{copied.width, copied.height}), oriented_size(size, o));
            // The stored top-left pixel lands on the corner the table names.
            const std::uint32_t r = copied.width - 1;
            const std::uint32_t b = copied.height - 1;
            const std::uint32_t corner[8][2] = {{0, 0}, {r, 0}, {r, b}, {0, b}, {0, 0}, {r, 0}, {r, b}, {0, b}};
            EXPECT_EQ(0, std::memcmp(copied.at(corner[o - 1][0], corner[o - 1][1]), picture.at(0, 0), 4));
        }
    }
}

// The limit is checked on the header's size before anything is decoded, whatever
// the orientation; a quarter turn swaps the size that the header reports.
TEST(ImageOrientation, TheDecodeLimitHoldsForTurnedPhotos) {
    Bytes jpeg = testing::jpeg_with_exif(testing::jpeg_bytes(stored_picture(), 90), testing::exif_block(6));
    // Find the SOF0 marker and claim 30000 x 8000 pixels (960 MB of RGBA).
    std::size_t sof = 2;
    while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 9, jpeg.size());
    jpeg[sof + 5] = 8000 >> 8;
    jpeg[sof + 6] = 8000 & 0xFF;
    jpeg[sof + 7] = 30000 >> 8;
    jpeg[sof + 8] = 30000 & 0xFF;
    Result<ImageSize> header = read_image_size(jpeg);
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(*header, (ImageSize{8000, 30000}));
    Result<RgbaImage> image = decode_image(jpeg);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "The image is too large to open (30000 x 8000 pixels)");
}

}  // namespace
}  // namespace plume
