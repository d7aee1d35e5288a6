// PNG through libpng's streaming API, reading and writing in memory. The reader sets
// up the transforms libpng's simplified reader would (expand palette, gray and tRNS
// to RGBA, scale 16-bit samples to 8 and correct the gamma to sRGB), but reads the
// rows itself: the simplified reader of some distributions' libpng gets the rows of
// 16-bit interlaced files wrong.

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
#include <optional>
#include <string>
#include <string_view>

#include "image/buffers.h"
#include "image/decoders.h"
#include "image/parallel.h"

namespace plume {
namespace codec {
namespace {

// libpng's reader from memory says this, and only this, when it needs bytes past the
// end of the file; a damaged stream inside the bytes gives other texts.
constexpr std::string_view kPastTheEnd = "read beyond end of data";

struct ReadState {
    Bytes bytes;
    std::size_t pos = 0;
    char message[200] = {};
};

[[noreturn]] void on_read_error(png_structp png, png_const_charp text) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::strncpy(state->message, text ? text : "unknown error", sizeof state->message - 1);
    png_longjmp(png, 1);
}

void on_read_warning(png_structp, png_const_charp) {}

void on_read_data(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state->bytes.size() - state->pos) png_error(png, kPastTheEnd.data());
    std::memcpy(data, state->bytes.data() + state->pos, length);
    state->pos += length;
}

// Frees whatever the reader holds, on every path.
struct PngReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

// The functions that call setjmp hold no object with a destructor, and read nothing
// local after the jump; libpng's calls that may longjmp run inside them.

// Reads the chunks up to the first IDAT.
bool read_header(PngReadStruct* reader, ReadState* state) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    png_set_read_fn(reader->png, state, on_read_data);
    // Damage that the picture survives, such as a bad text chunk, is passed over.
    png_set_benign_errors(reader->png, 1);
    png_read_info(reader->png, reader->info);
    return true;
}

// The chunks the transforms need; all others after the header are skipped unread.
constexpr png_byte kChunksToProcess[] = {
    'b', 'K', 'G', 'D', 0, 'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0,
    'i', 'C', 'C', 'P', 0, 's', 'B', 'I', 'T', 0, 's', 'R', 'G', 'B', 0,
};

// The transforms to 8-bit straight RGBA, as libpng's simplified reader sets them; the
// number of passes to read (7 for an interlaced file), or 0 when libpng would give
// another layout.
int set_rgba8_transforms(png_structp png, png_infop info) {
    const png_byte color_type = png_get_color_type(png, info);
    png_bytep trans_alpha = nullptr;
    int trans_count = 0;
    png_color_16p trans_colour = nullptr;
    const bool has_trns = png_get_tRNS(png, info, &trans_alpha, &trans_count, &trans_colour) != 0 && trans_count > 0;
    png_set_expand(png);
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    // The file's gAMA or sRGB chunk, or sRGB without one (16-bit files too: libpng
    // would otherwise take their samples as linear light and brighten them), is
    // corrected to sRGB; alpha stays straight.
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
    if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const bool rgba8 = png_get_rowbytes(png, info) == png_size_t(png_get_image_width(png, info)) * 4 &&
                       png_get_channels(png, info) == 4 && png_get_bit_depth(png, info) == 8;
    return rgba8 ? passes : 0;
}

// Each pass of an interlaced file fills its pixels into rows that keep the others'.
void read_passes(png_structp png, int passes, std::uint8_t* pixels, std::size_t stride, std::uint32_t height) {
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < height; ++y) png_read_row(png, pixels + stride * y, nullptr);
    }
}

// Reads every row as 8-bit straight RGBA into the image, which has the file's size.
bool read_rgba_rows(PngReadStruct* reader, ReadState* state, RgbaImage* out) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    png_set_keep_unknown_chunks(reader->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(reader->png, PNG_HANDLE_CHUNK_AS_DEFAULT, kChunksToProcess,
                                int(sizeof kChunksToProcess / 5));
    const int passes = set_rgba8_transforms(reader->png, reader->info);
    if (passes == 0) {
        std::strncpy(state->message, "unexpected output layout", sizeof state->message - 1);
        return false;
    }
    read_passes(reader->png, passes, out->pixels.data(), std::size_t(out->width) * 4, out->height);
    return true;
}

// A reader past the header, or the text of its failure.
struct OpenPng {
    PngReadStruct reader;
    ReadState state;
};

std::optional<Error> open_png(OpenPng& open, Bytes bytes) {
    open.state.bytes = bytes;
    open.reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &open.state, on_read_error, on_read_warning);
    if (open.reader.png) open.reader.info = png_create_info_struct(open.reader.png);
    if (!open.reader.png || !open.reader.info) return Error{"Not enough memory to open the image"};
    if (!read_header(&open.reader, &open.state)) return damaged("PNG", open.state.message);
    return std::nullopt;
}

ImageSize size_of(const OpenPng& open) {
    return ImageSize{png_get_image_width(open.reader.png, open.reader.info),
                     png_get_image_height(open.reader.png, open.reader.info)};
}

// Decodes the rest of an open file into a new image; false with the text in the
// state when libpng fails.
bool read_pixels(OpenPng& open, RgbaImage& out) {
    const ImageSize size = size_of(open);
    out = new_rgba_image(size.width, size.height);
    return read_rgba_rows(&open.reader, &open.state, &out);
}

}  // namespace

Result<ImageSize> png_size(Bytes bytes) {
    OpenPng open;
    if (std::optional<Error> failure = open_png(open, bytes)) return *failure;
    return size_of(open);
}

Result<RgbaImage> decode_png(Bytes bytes) {
    OpenPng open;
    if (std::optional<Error> failure = open_png(open, bytes)) return *failure;
    if (Status s = check_decode_size(size_of(open)); !s) return Error{s.error()};
    RgbaImage out;
    if (!read_pixels(open, out)) return damaged("PNG", open.state.message);
    return out;
}

bool png_cut_short(Bytes bytes) {
    OpenPng open;
    if (open_png(open, bytes)) return open.state.message == kPastTheEnd;
    if (!check_decode_size(size_of(open))) return false;
    RgbaImage out;
    if (read_pixels(open, out)) return false;
    return open.state.message == kPastTheEnd;
}

namespace {

// Where encoded bytes go: a memory buffer, or straight into a file or a sink so that
// a large export never holds its whole encoded file in memory.
struct WriteState {
    std::vector<std::uint8_t>* out = nullptr;
    std::FILE* file = nullptr;
    const PngSink* sink = nullptr;
    int file_errno = 0;
    std::optional<std::string> sink_error;  // the sink's failure, reported as it is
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
    if (state->sink) {
        {
            Status taken = (*state->sink)(std::span<const std::uint8_t>(data, length));
            if (!taken) state->sink_error = taken.error();
        }
        // Outside the block: png_error leaves this frame by longjmp.
        if (state->sink_error) png_error(png, "the sink failed");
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
        if (state.sink_error) return Error{*state.sink_error};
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

Status write_png(const RgbaImage& image, const PngSink& sink) {
    if (Status s = check_encodable(image); !s) return s;
    codec::WriteState state;
    state.sink = &sink;
    return encode_into(state, image);
}

}  // namespace plume
