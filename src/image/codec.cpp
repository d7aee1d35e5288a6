/*
 * Ties format recognition to the per-format readers. resolve_format takes the caller's format or
 * the one the bytes' signature names. stored_size and decode_stored then dispatch to the PNG,
 * JPEG, GIF, WebP or BMP reader, and every other format ends in a "not supported" text.
 * read_image_size and decode_image both apply the file's orientation, so the size and the pixels
 * agree on the upright picture. Memory failures thrown while decoding become error texts, and the
 * helpers at the top build the size check and the damage texts the readers return.
 */
#include "image/codec.h"

#include "base/files.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "image/decoders.h"
#include "image/orientation.h"

namespace plume {
namespace codec {

Status check_decode_size(ImageSize size) {
    if (size.width == 0 || size.height == 0) return Error{"The image has no pixels"};
    // The product is taken in 64 bits: 8000 x 6000 gives 192,000,000 bytes, under the 536,870,912
    // of the limit, while 20000 x 20000 gives 1,600,000,000 and is refused.
    const std::uint64_t bytes = std::uint64_t(size.width) * size.height * 4;
    if (bytes > kDecodeLimitBytes) {
        return Error{"The image is too large to open (" + std::to_string(size.width) + " x " +
                     std::to_string(size.height) + " pixels)"};
    }
    return {};
}

Error damaged(std::string_view format, std::string_view detail) {
    std::string text = "The " + std::string(format) + " file is damaged";
    // An empty detail leaves just "The GIF file is damaged", with no colon.
    if (!detail.empty()) text += ": " + std::string(detail);
    return Error{std::move(text)};
}

Error unreadable_kind(std::string_view format, std::string_view detail) {
    return Error{"The file is a kind of " + std::string(format) + " this program cannot read: " + std::string(detail)};
}

}  // namespace codec

namespace {

using codec::Bytes;

// The name used in texts about a format the program recognises but cannot open.
std::string_view format_name(ImageFormat format) {
    // Every enumerator has a case, so "?" is reached only by a value outside the enumeration; Exr
    // is named "OpenExr" in texts.
    switch (format) {
        case ImageFormat::Png: return "Png";
        case ImageFormat::Jpeg: return "Jpeg";
        case ImageFormat::Gif: return "Gif";
        case ImageFormat::WebP: return "WebP";
        case ImageFormat::Tiff: return "Tiff";
        case ImageFormat::Dds: return "Dds";
        case ImageFormat::Bmp: return "Bmp";
        case ImageFormat::Ico: return "Ico";
        case ImageFormat::Hdr: return "Hdr";
        case ImageFormat::Avif: return "Avif";
        case ImageFormat::Exr: return "OpenExr";
        case ImageFormat::Qoi: return "Qoi";
        case ImageFormat::Pnm: return "Pnm";
        case ImageFormat::Farbfeld: return "Farbfeld";
    }
    return "?";
}

Error unsupported(ImageFormat format) {
    return Error{"The image format " + std::string(format_name(format)) + " is not supported"};
}

Result<ImageFormat> resolve_format(Bytes bytes, std::optional<ImageFormat> format) {
    // A given format wins even when the bytes start with another signature; with none given and no
    // signature matching, the result is an error.
    if (format) return *format;
    if (auto guessed = guess_format(bytes)) return *guessed;
    return Error{"The image format could not be determined"};
}

// The size the header gives, as the pixels are stored.
Result<ImageSize> stored_size(Bytes bytes, ImageFormat format) {
    // Only five formats have a reader here, so a Tiff file gives "The image format Tiff is not
    // supported" rather than a size.
    switch (format) {
        case ImageFormat::Png: return codec::png_size(bytes);
        case ImageFormat::Jpeg: return codec::jpeg_size(bytes);
        case ImageFormat::Gif: return codec::gif_size(bytes);
        case ImageFormat::WebP: return codec::webp_size(bytes);
        case ImageFormat::Bmp: return codec::bmp_size(bytes);
        default: return unsupported(format);
    }
}

// Lists the same formats as stored_size, so a file whose size can be read can also be decoded, and
// the other way round.
Result<RgbaImage> decode_stored(Bytes bytes, ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return codec::decode_png(bytes);
        case ImageFormat::Jpeg: return codec::decode_jpeg(bytes);
        case ImageFormat::Gif: return codec::decode_gif(bytes);
        case ImageFormat::WebP: return codec::decode_webp(bytes);
        case ImageFormat::Bmp: return codec::decode_bmp(bytes);
        default: return unsupported(format);
    }
}

}  // namespace

Result<ImageSize> read_image_size(std::span<const std::uint8_t> bytes) {
    // The size is always found from the bytes' signature; there is no way to force a format here.
    auto format = resolve_format(bytes, std::nullopt);
    // The error text is rewrapped because the Result type changes from format to size.
    if (!format) return Error{format.error()};
    Result<ImageSize> size = stored_size(bytes, *format);
    if (!size) return size;
    // The upright size: what decode_image will give.
    return oriented_size(*size, file_orientation(bytes, *format));
}

Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes,
                               std::optional<ImageFormat> format) {
    auto resolved = resolve_format(bytes, format);
    if (!resolved) return Error{resolved.error()};
    // The decoders check the size before allocating, but the allocation itself may
    // still fail on a machine short of memory; that is a failure like any other.
    try {
        Result<RgbaImage> image = decode_stored(bytes, *resolved);
        // Photos are shown upright, as their camera asked, wherever they are used.
        if (image) apply_orientation(*image, file_orientation(bytes, *resolved));
        // Orientation is applied only to a decoded image; a reader's error passes through
        // unchanged.
        return image;
    } catch (const std::bad_alloc&) {
        return Error{"Not enough memory to open the image"};
    }
}

std::optional<Result<ImageSize>> decode_image_rows(std::span<const std::uint8_t> bytes, const RowSink& sink) {
    // Only a JPEG with no turn or mirror is streamed, since the rows then come out in their final
    // order; none tells the caller to use decode_image instead.
    if (guess_format(bytes) != ImageFormat::Jpeg || file_orientation(bytes, ImageFormat::Jpeg) != kUpright) {
        return std::nullopt;
    }
    try {
        return codec::decode_jpeg_rows(bytes, sink);
    } catch (const std::bad_alloc&) {
        // The Result is built explicitly because an Error does not turn into the optional of a
        // Result in one conversion.
        return Result<ImageSize>(Error{"Not enough memory to open the image"});
    }
}

bool image_data_cut_short(std::span<const std::uint8_t> bytes) {
    const std::optional<ImageFormat> format = guess_format(bytes);
    // Bytes that match no signature count as not cut short.
    if (!format) return false;
    try {
        switch (*format) {
            case ImageFormat::Png: return codec::png_cut_short(bytes);
            case ImageFormat::Jpeg: return codec::jpeg_cut_short(bytes);
            case ImageFormat::Gif: return codec::gif_cut_short(bytes);
            case ImageFormat::WebP: return codec::webp_cut_short(bytes);
            default: return false;
        }
    } catch (const std::bad_alloc&) {
        return false;  // the decode is refused for memory, not for missing bytes
    }
}

Result<RgbaImage> decode_image_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    // A read failure's text is passed on as the decode error.
    if (!bytes) return Error{bytes.error()};
    return decode_image(*bytes);
}

Result<RgbaImage> decode_image_file_by_extension(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return Error{bytes.error()};
    std::string ext = path.extension().string();
    // extension() keeps the leading dot, so ".PNG" becomes "PNG" and then, lowered below, "png"; a
    // name without an extension leaves an empty string.
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) {
        // Only ASCII capitals are lowered, since the extension table holds ASCII names only.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    // An extension that names no format gives none, and decode_image then recognises the bytes.
    return decode_image(*bytes, format_from_extension(ext));
}

}  // namespace plume
