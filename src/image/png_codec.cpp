// PNG through libpng: reading with its simplified API (which expands palette, gray,
// tRNS and 16-bit data to RGBA8 and keeps its own error recovery), writing with the
// streaming API into memory.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>
#include <new>
#include <string_view>

#include "image/buffers.h"
#include "image/decoders.h"
#include "image/parallel.h"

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

bool png_cut_short(Bytes bytes) {
    // libpng's reader from memory says this, and only this, when it needs bytes past
    // the end; a damaged stream inside the bytes gives other texts.
    static constexpr std::string_view kPastTheEnd = "read beyond end of data";
    PngReadImage reader;
    if (!png_image_begin_read_from_memory(&reader.image, bytes.data(), bytes.size())) {
        return std::string_view(reader.image.message) == kPastTheEnd;
    }
    if (!check_decode_size(ImageSize{reader.image.width, reader.image.height})) return false;
    reader.image.format = PNG_FORMAT_RGBA;
    RgbaImage out = new_rgba_image(reader.image.width, reader.image.height);
    if (png_image_finish_read(&reader.image, nullptr, out.pixels.data(), 0, nullptr)) return false;
    return std::string_view(reader.image.message) == kPastTheEnd;
}

namespace {

// Where encoded bytes go: a memory buffer, or straight into a file so that a large
// export never holds its whole encoded file in memory.
struct WriteState {
    std::vector<std::uint8_t>* out = nullptr;
    std::FILE* file = nullptr;
    int file_errno = 0;
    char message[200] = {};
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
    png_set_compression_level(writer->png, 4);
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

// The fast encoding: stripes of rows, each filtered with Up and deflated at level 1
// on its own core into raw deflate blocks that end on a byte boundary (a sync flush),
// joined into one zlib stream whose checksum is combined from the stripes'. The
// result is an ordinary 8-bit RGBA PNG whatever the number of cores.
constexpr std::size_t kFastStripeRows = 64;

struct FastStripe {
    std::vector<std::uint8_t> deflated;
    uLong adler = 1;
    uLong length = 0;
    bool ok = false;
};

struct FastEncoding {
    const RgbaImage* image = nullptr;
    std::vector<FastStripe> stripes;
};

void deflate_stripe(void* context, std::size_t index) {
    auto& job = *static_cast<FastEncoding*>(context);
    const RgbaImage& image = *job.image;
    FastStripe& stripe = job.stripes[index];
    const std::size_t stride = std::size_t(image.width) * 4;
    const std::uint32_t first = std::uint32_t(index * kFastStripeRows);
    const std::uint32_t end = std::min<std::uint32_t>(image.height, first + std::uint32_t(kFastStripeRows));
    const bool last = end == image.height;
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    try {
        std::vector<std::uint8_t> row(stride + 1);
        stripe.deflated.resize(deflateBound(&z, uLong(row.size()) * (end - first)) + 64);
        z.next_out = stripe.deflated.data();
        z.avail_out = uInt(stripe.deflated.size());
        bool ok = true;
        for (std::uint32_t y = first; y < end && ok; ++y) {
            const std::uint8_t* pixels = image.pixels.data() + stride * y;
            row[0] = 2;  // Up: the difference from the row above (the first row's is itself)
            if (y == 0) {
                std::memcpy(row.data() + 1, pixels, stride);
            } else {
                const std::uint8_t* above = pixels - stride;
                for (std::size_t i = 0; i < stride; ++i) row[i + 1] = std::uint8_t(pixels[i] - above[i]);
            }
            stripe.adler = adler32(stripe.adler, row.data(), uInt(row.size()));
            stripe.length += uLong(row.size());
            z.next_in = row.data();
            z.avail_in = uInt(row.size());
            const bool final_row = y + 1 == end;
            const int flush = final_row ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
            const int status = deflate(&z, flush);
            ok = z.avail_in == 0 && (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR);
            if (final_row && last) ok = ok && status == Z_STREAM_END;
        }
        stripe.deflated.resize(stripe.deflated.size() - z.avail_out);
        stripe.ok = ok;
    } catch (const std::bad_alloc&) {
        stripe.ok = false;
    }
    deflateEnd(&z);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// Appends one chunk: length, type, data (from `parts`, in order) and CRC.
void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> parts) {
    std::size_t length = 0;
    for (const auto& part : parts) length += part.second;
    put_u32(out, std::uint32_t(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    for (const auto& part : parts) out.insert(out.end(), part.first, part.first + part.second);
    put_u32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

Result<std::vector<std::uint8_t>> encode_png_fast(const RgbaImage& image) {
    FastEncoding job;
    job.image = &image;
    try {
        job.stripes.resize((std::size_t(image.height) + kFastStripeRows - 1) / kFastStripeRows);
        run_parts(job.stripes.size(), deflate_stripe, &job);
        std::size_t total = 64;
        uLong adler = 1;
        for (const FastStripe& stripe : job.stripes) {
            if (!stripe.ok) return Error{"Could not encode the PNG: the compressor failed"};
            total += stripe.deflated.size() + 12;
            adler = adler32_combine(adler, stripe.adler, z_off_t(stripe.length));
        }
        std::vector<std::uint8_t> out;
        out.reserve(total);
        static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
        std::vector<std::uint8_t> header;
        put_u32(header, image.width);
        put_u32(header, image.height);
        header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filters, no interlace
        put_chunk(out, "IHDR", {{header.data(), header.size()}});
        static constexpr std::uint8_t kZlibHeader[] = {0x78, 0x01};  // 32 KiB window, fastest
        std::uint8_t checksum[4];
        for (int i = 0; i < 4; ++i) checksum[i] = std::uint8_t(adler >> (24 - 8 * i));
        for (std::size_t i = 0; i < job.stripes.size(); ++i) {
            const FastStripe& stripe = job.stripes[i];
            const bool first = i == 0;
            const bool last = i + 1 == job.stripes.size();
            put_chunk(out, "IDAT",
                      {{kZlibHeader, first ? sizeof kZlibHeader : 0},
                       {stripe.deflated.data(), stripe.deflated.size()},
                       {checksum, last ? sizeof checksum : 0}});
        }
        put_chunk(out, "IEND", {});
        return out;
    } catch (const std::bad_alloc&) {
        return Error{"Not enough memory to encode the PNG"};
    }
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) { return encode_png(image, PngEffort::Balanced); }

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, PngEffort effort) {
    if (Status s = check_encodable(image); !s) return Error{s.error()};
    if (effort == PngEffort::Fast) return encode_png_fast(image);
    std::vector<std::uint8_t> out;
    codec::WriteState state;
    state.out = &out;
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
