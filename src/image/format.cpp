/*
 * Recognises image formats from their leading bytes and maps formats to and from file extensions.
 * guess_format walks a fixed table of signatures in order, comparing each byte by byte through an
 * optional mask, and returns the first format that matches. format_from_extension and
 * format_extension are plain table lookups, used for files named after their format.
 */
#include "image/codec.h"

#include <array>
#include <cstring>

namespace plume {
namespace {

// One signature: the bytes a file must start with, an optional mask ANDed with each input byte
// before comparing, and the format a match means.
struct SignatureRow {
    std::string_view signature;
    std::string_view mask;  // empty: no mask; positions beyond the mask use 0xFF
    ImageFormat format;
};

using namespace std::string_view_literals;

// Rows are tried in order; the first match decides.
constexpr std::array<SignatureRow, 22> kSignatures = {{
    {"\x89PNG\r\n\x1a\n"sv, ""sv, ImageFormat::Png},
    {"\xff\xd8\xff"sv, ""sv, ImageFormat::Jpeg},
    {"GIF89a"sv, ""sv, ImageFormat::Gif},
    {"GIF87a"sv, ""sv, ImageFormat::Gif},
    {"RIFF\0\0\0\0WEBP"sv, "\xff\xff\xff\xff\0\0\0\0"sv, ImageFormat::WebP},
    {"MM\x00\x2a"sv, ""sv, ImageFormat::Tiff},
    {"II\x2a\x00"sv, ""sv, ImageFormat::Tiff},
    {"DDS "sv, ""sv, ImageFormat::Dds},
    {"BM"sv, ""sv, ImageFormat::Bmp},
    {"\0\0\x01\0"sv, ""sv, ImageFormat::Ico},
    {"#?RADIANCE"sv, ""sv, ImageFormat::Hdr},
    {"\0\0\0\0ftypavif"sv, "\xff\xff\0\0"sv, ImageFormat::Avif},
    {"\x76\x2f\x31\x01"sv, ""sv, ImageFormat::Exr},
    {"qoif"sv, ""sv, ImageFormat::Qoi},
    {"P1"sv, ""sv, ImageFormat::Pnm},
    {"P2"sv, ""sv, ImageFormat::Pnm},
    {"P3"sv, ""sv, ImageFormat::Pnm},
    {"P4"sv, ""sv, ImageFormat::Pnm},
    {"P5"sv, ""sv, ImageFormat::Pnm},
    {"P6"sv, ""sv, ImageFormat::Pnm},
    {"P7"sv, ""sv, ImageFormat::Pnm},
    {"farbfeld"sv, ""sv, ImageFormat::Farbfeld},
}};

bool matches(const SignatureRow& row, std::span<const std::uint8_t> bytes) {
    // Input shorter than the signature never matches, so a file of a few bytes is recognised by no
    // row longer than itself.
    if (bytes.size() < row.signature.size()) return false;
    for (std::size_t i = 0; i < row.signature.size(); ++i) {
        // A mask byte of 0 makes any input byte compare as 0: with mask 0x00 and signature byte
        // 0x00, an input byte 0x7A gives 0x7A & 0x00 = 0 and matches.
        const std::uint8_t mask = i < row.mask.size() ? std::uint8_t(row.mask[i]) : 0xFF;
        if (std::uint8_t(bytes[i] & mask) != std::uint8_t(row.signature[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> bytes) {
    // Every signature in the table has at least one byte, so empty input matches no row and gives
    // none.
    for (const SignatureRow& row : kSignatures) {
        if (matches(row, bytes)) return row.format;
    }
    return std::nullopt;
}

std::string_view format_extension(ImageFormat format) {
    // Every enumerator has a case; the empty string is returned only for a value outside the
    // enumeration.
    switch (format) {
        case ImageFormat::Png: return "png";
        case ImageFormat::Jpeg: return "jpg";
        case ImageFormat::Gif: return "gif";
        case ImageFormat::WebP: return "webp";
        case ImageFormat::Tiff: return "tiff";
        case ImageFormat::Dds: return "dds";
        case ImageFormat::Bmp: return "bmp";
        case ImageFormat::Ico: return "ico";
        case ImageFormat::Hdr: return "hdr";
        case ImageFormat::Avif: return "avif";
        case ImageFormat::Exr: return "exr";
        case ImageFormat::Qoi: return "qoi";
        case ImageFormat::Pnm: return "pbm";
        case ImageFormat::Farbfeld: return "ff";
    }
    return "";
}

// Comparison is exact and case-sensitive, so "JPG" finds nothing; decode_image_file_by_extension
// lowers the extension before calling. Several extensions map to one format, as "jpe" and "jfif"
// both give Jpeg.
std::optional<ImageFormat> format_from_extension(std::string_view ext) {
    struct Entry { std::string_view ext; ImageFormat format; };
    static constexpr std::array<Entry, 22> kExtensions = {{
        {"png", ImageFormat::Png}, {"jpg", ImageFormat::Jpeg}, {"jpeg", ImageFormat::Jpeg},
        {"jpe", ImageFormat::Jpeg}, {"jfif", ImageFormat::Jpeg}, {"gif", ImageFormat::Gif},
        {"webp", ImageFormat::WebP}, {"tif", ImageFormat::Tiff}, {"tiff", ImageFormat::Tiff},
        {"dds", ImageFormat::Dds}, {"bmp", ImageFormat::Bmp}, {"ico", ImageFormat::Ico},
        {"hdr", ImageFormat::Hdr}, {"avif", ImageFormat::Avif}, {"exr", ImageFormat::Exr},
        {"qoi", ImageFormat::Qoi}, {"pbm", ImageFormat::Pnm}, {"pgm", ImageFormat::Pnm},
        {"ppm", ImageFormat::Pnm}, {"pam", ImageFormat::Pnm}, {"pnm", ImageFormat::Pnm},
        {"ff", ImageFormat::Farbfeld},
    }};
    for (const Entry& e : kExtensions) {
        // An empty extension equals no entry and gives none.
        if (e.ext == ext) return e.format;
    }
    return std::nullopt;
}

}  // namespace plume
