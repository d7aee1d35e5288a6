#pragma once
// The codec layer: recognising, measuring, decoding and encoding image files.
// Damaged or hostile input gives an error text, never a crash.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image/image.h"

namespace plume {

enum class ImageFormat {
    Png, Jpeg, Gif, WebP, Tiff, Dds, Bmp, Ico, Hdr, Avif, Exr, Qoi, Pnm, Farbfeld
};

// At most this much is allocated for the decoded RGBA buffer; larger images are
// refused from their header, before anything is decoded.
inline constexpr std::size_t kDecodeLimitBytes = std::size_t(512) << 20;

// The format whose signature the bytes start with (the image store's table), or none.
std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> bytes);
// The format a lower-case file extension names ("jpg", "jpeg", "png", ...), or none.
std::optional<ImageFormat> format_from_extension(std::string_view extension);
// The extension under which bytes of this format are stored ("png", "jpg", ...).
std::string_view format_extension(ImageFormat format);

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// Pixel size from the header alone, without decoding: the size of the upright
// picture, so width and height are swapped for the EXIF orientations that turn it
// a quarter (see image/orientation.h).
Result<ImageSize> read_image_size(std::span<const std::uint8_t> bytes);

// Decodes to 8-bit straight RGBA. The format is recognised from the bytes unless given.
// GIF and animated WebP give their first frame. A JPEG, PNG or WebP file's EXIF
// orientation is applied: the result is the upright picture.
Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes,
                               std::optional<ImageFormat> format = std::nullopt);

// Takes a picture's rows as they are decoded, top to bottom: `count` rows of straight
// RGBA, `stride` bytes apart, each as wide as the picture.
using RowSink = std::function<void(const std::uint8_t* rows, std::uint32_t count, std::size_t stride)>;

// Decodes as decode_image does, handing the rows to `sink` a few at a time, so the
// whole picture is never held: for a JPEG whose pixels are stored upright (no EXIF
// turn or mirror), which is most photos. None when the bytes are no such file, and
// decode_image is the way for them; otherwise the picture's size once every row has
// been handed over, or the text decode_image gives for the same bytes (the sink may
// then have had some rows).
std::optional<Result<ImageSize>> decode_image_rows(std::span<const std::uint8_t> bytes, const RowSink& sink);

// True when the bytes end before their picture does: the PNG, JPEG, GIF or WebP
// decoder (format from the bytes) runs out of data, as with a file still being
// written. A whole file, damage of another kind and every other format give false.
// As costly as decoding the file.
bool image_data_cut_short(std::span<const std::uint8_t> bytes);

// Reads a whole file and decodes it (format from the bytes).
Result<RgbaImage> decode_image_file(const std::filesystem::path& path);
// Reads a whole file and decodes it as the format its extension names (case-blind);
// an extension that names no format falls back to recognising the bytes. For files
// of the image store, whose names carry the extension of their format.
Result<RgbaImage> decode_image_file_by_extension(const std::filesystem::path& path);

// An 8-bit RGBA PNG of the image, in memory or written to a file (created or
// replaced). An image without pixels cannot be encoded.
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);
// Balanced: smaller files for a little more time (exports). Fast: what the encoder can
// do at nearly the speed of copying, for pictures taken in while the user waits.
enum class PngEffort { Balanced, Fast };
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, PngEffort effort);
Status write_png(const std::filesystem::path& path, const RgbaImage& image);
// The Balanced encoding handed to `sink` a few KiB at a time as it is made, so that a
// large picture is never held encoded in memory and whoever writes it may stop it: a
// sink that fails ends the encoding at once, with the sink's error.
using PngSink = std::function<Status(std::span<const std::uint8_t> bytes)>;
Status write_png(const RgbaImage& image, const PngSink& sink);

}  // namespace plume
