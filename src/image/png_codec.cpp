// PNG through libpng: reading with its simplified API (which expands palette, gray,
// tRNS and 16-bit data to RGBA8 and keeps its own error recovery), writing with the
// streaming API into memory.

#include <png.h>

#include <csetjmp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <new>

#include "image/buffers.h"
#include "image/decoders.h"

namespace plume {
namespace codec {
namespace {

// Frees whatever the simplified reader holds, on every path.
struct PngReadImage {
    png_image image;
    PngReadImage() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngReadImage() { png_image_free(&image); }
    PngReadImage(const PngReadImage&) = delete;
    PngReadImage& operator=(const PngReadImage&) = delete;
};

Status begin_read(PngReadImage& reader, Bytes bytes) {
    if (!png_image_begin_read_from_memory(&reader.image, bytes.data(), bytes.size())) {
        return damaged("PNG", reader.image.message);
    }
    return {};
}

}  // namespace

Result<ImageSize> png_size(Bytes bytes) {
    PngReadImage reader;
    if (Status s = begin_read(reader, bytes); !s) return Error{s.error()};
    return ImageSize{reader.image.width, reader.image.height};
}

Result<RgbaImage> decode_png(Bytes bytes) {
    PngReadImage reader;
    if (Status s = begin_read(reader, bytes); !s) return Error{s.error()};
    const ImageSize size{reader.image.width, reader.image.height};
    if (Status s = check_decode_size(size); !s) return Error{s.error()};

    reader.image.format = PNG_FORMAT_RGBA;
    // Without a gAMA or sRGB chunk a 16-bit file is sRGB-encoded like an 8-bit one;
    // libpng would otherwise take it as linear light and brighten it.
    reader.image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    RgbaImage out = new_rgba_image(size.width, size.height);
    if (!png_image_finish_read(&reader.image, nullptr, out.pixels.data(), 0, nullptr)) {
        return damaged("PNG", reader.image.message);
    }
    return out;
}

namespace {

// Where encoded bytes go: a memory buffer, or straight into a file so that a large
// export never holds its whole encoded file in memory.
struct WriteState {
    std::vector<std::uint8_t>* out = nullptr;
    std::FILE* file = nullptr;
    int file_errno = 0;
    char message[200] = {};
    bool fast = false;  // the fastest settings: zlib level 1 and the Up filter alone
};

[[noreturn]] void on_write_error(png_structp png, png_const_charp text) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    std::strncpy(state->message, text ? text : "unknown error", sizeof state->message - 1);
    png_longjmp(png, 1);
}

void on_write_warning(png_structp, png_const_charp) {}

void on_write_data(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    bool failed = false;
    if (state->file) {
        errno = 0;
        if (std::fwrite(data, 1, length, state->file) != length) {
            state->file_errno = errno ? errno : EIO;
            png_error(png, "write failed");
        }
        return;
    }
    try {
        state->out->insert(state->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    // Outside the handler: png_error leaves this frame by longjmp.
    if (failed) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

struct PngWriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteStruct() { png_destroy_write_struct(&png, &info); }
};

// Every libpng call that may longjmp lives here. No object with a destructor is
// alive in this frame, and nothing local is read after the jump.
bool write_rows(PngWriteStruct* writer, WriteState* state, const RgbaImage* image) {
    if (setjmp(png_jmpbuf(writer->png))) return false;
    png_set_write_fn(writer->png, state, on_write_data, on_flush);
    // zlib level 4 encodes several times faster than the default for a few percent
    // larger files; exports are large and written while the user waits.
    // Fast: a picture taken in while the user waits (a pasted one) costs little more
    // than copying its pixels, for a larger file.
    png_set_compression_level(writer->png, state->fast ? 1 : 4);
    if (state->fast) png_set_filter(writer->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(writer->png, writer->info, image->width, image->height, 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer->png, writer->info);
    const std::size_t stride = std::size_t(image->width) * 4;
    for (std::uint32_t y = 0; y < image->height; ++y) {
        png_write_row(writer->png, image->pixels.data() + stride * y);
    }
    png_write_end(writer->png, nullptr);
    return true;
}

}  // namespace
}  // namespace codec

namespace {

Status check_encodable(const RgbaImage& image) {
    if (image.empty()) return Error{"An image without pixels cannot be saved as PNG"};
    if (image.pixels.size() != std::size_t(image.width) * image.height * 4) {
        return Error{"The image's pixel buffer does not match its size"};
    }
    return {};
}

// Encodes into whatever the state names; the error text on failure.
Status encode_into(codec::WriteState& state, const RgbaImage& image) {
    using namespace codec;
    PngWriteStruct writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_write_error,
                                         on_write_warning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    if (!writer.png || !writer.info) return Error{"Not enough memory to encode the PNG"};
    if (!write_rows(&writer, &state, &image)) {
        if (state.file_errno) return Error{std::error_code(state.file_errno, std::generic_category()).message()};
        return Error{std::string("Could not encode the PNG: ") + state.message};
    }
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) { return encode_png(image, PngEffort::Balanced); }

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, PngEffort effort) {
    if (Status s = check_encodable(image); !s) return Error{s.error()};
    std::vector<std::uint8_t> out;
    // Rarely much smaller than the pixels when fast; reserving spares the copies of growth.
    if (effort == PngEffort::Fast) out.reserve(image.pixels.size() / 2);
    codec::WriteState state;
    state.out = &out;
    state.fast = effort == PngEffort::Fast;
    if (Status s = encode_into(state, image); !s) return Error{s.error()};
    return out;
}

Status write_png(const std::filesystem::path& path, const RgbaImage& image) {
    if (Status s = check_encodable(image); !s) return s;
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return Error{std::error_code(errno ? errno : EACCES, std::generic_category()).message()};
    codec::WriteState state;
    state.file = file;
    Status status = encode_into(state, image);
    // fclose flushes; a full disk shows up here.
    errno = 0;
    if (std::fclose(file) != 0 && status) {
        status = Error{std::error_code(errno ? errno : EIO, std::generic_category()).message()};
    }
    // Never leave a truncated picture behind under the export's name.
    if (!status) std::remove(path.c_str());
    return status;
}

}  // namespace plume
