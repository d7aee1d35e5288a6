// JPEG through libjpeg-turbo, decoding straight into the RGBA buffer (JCS_EXT_RGBA), or
// band by band into a sink of rows.
// libjpeg reports fatal errors through error_exit, which here longjmps back into
// the one function that calls the library; see run_decoder for the rules that keep
// that jump safe.

#include <stdio.h>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/buffers.h"
#include "image/decoders.h"

namespace plume::codec {
namespace {

// Files with more scans than this are refused: a hostile progressive file can
// otherwise keep the decoder busy for minutes with thousands of tiny scans.
constexpr int kMaxScans = 1000;

struct ErrorManager {
    jpeg_error_mgr base;  // first, so the library's pointer is also ours
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool too_many_scans;
    bool ran_out;  // the source ended early and the library made up an end marker
};

struct ProgressMonitor {
    jpeg_progress_mgr base;
};

[[noreturn]] void on_error_exit(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a truncated file, stray bytes before a marker) are not shown anywhere:
// the decoder goes on and the damaged part comes out grey, as in other viewers.
void on_output_message(j_common_ptr) {}

// Warnings are counted as the library's own handler counts them; running out of bytes
// is remembered, since it is the one sign of a file that is not written to its end.
void on_emit_message(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    if (info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorManager*>(info->err)->ran_out = true;
    ++info->err->num_warnings;
}

void on_progress(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(info->err);
        err->too_many_scans = true;
        std::strcpy(err->message, "too many scans");
        std::longjmp(err->jump, 1);
    }
}

// Owns the decompressor; destroying it frees everything libjpeg allocated.
struct Decoder {
    jpeg_decompress_struct info;
    ErrorManager err;
    ProgressMonitor progress;

    Decoder() {
        std::memset(&info, 0, sizeof info);
        std::memset(&err, 0, sizeof err);
        std::memset(&progress, 0, sizeof progress);
        info.err = jpeg_std_error(&err.base);
        err.base.error_exit = on_error_exit;
        err.base.output_message = on_output_message;
        err.base.emit_message = on_emit_message;
        progress.base.progress_monitor = on_progress;
    }
    ~Decoder() { jpeg_destroy_decompress(&info); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

enum class Stage { Header, Pixels };

// Where the pixels go: the whole image, or a sink that takes a band of rows at a time.
struct Job {
    Bytes bytes;
    Stage stop_after = Stage::Pixels;
    ImageSize size;
    Status size_check;  // set when the header announced a size the limit refuses
    RgbaImage* out = nullptr;
    const RowSink* sink = nullptr;
    std::vector<std::uint8_t> band;  // the sink's rows, decoded and handed over in turn
    bool cmyk = false;
    bool adobe_inverted = false;
};

// Rows decoded at once into a sink's band.
constexpr JDIMENSION kBandRows = 16;

void cmyk_to_rgba(std::uint8_t* p, std::size_t pixels, bool inverted) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
        }
        // Adobe files store the inks inverted: 255 means no ink.
        p[0] = std::uint8_t((c * k + 127) / 255);
        p[1] = std::uint8_t((m * k + 127) / 255);
        p[2] = std::uint8_t((y * k + 127) / 255);
        p[3] = 255;
    }
}

// Hands the band's first `count` rows to the sink, turned into RGB first when the
// file is CMYK.
void hand_over(Job* job, JDIMENSION count) {
    const std::size_t stride = std::size_t(job->size.width) * 4;
    if (job->cmyk) cmyk_to_rgba(job->band.data(), std::size_t(job->size.width) * count, job->adobe_inverted);
    (*job->sink)(job->band.data(), count, stride);
}

// Every libjpeg call that can fail is made here, after setjmp. Nothing with a
// destructor is created in this frame, and after the jump only the objects behind
// the pointers (never a local) are read, so the jump skips no cleanup and sees no
// stale register copy. Allocations that may throw happen here too; an exception
// leaves normally, since the library is not on the stack at that moment.
bool run_decoder(Decoder* dec, Job* job) {
    if (setjmp(dec->err.jump)) return false;
    jpeg_create_decompress(&dec->info);
    // libjpeg's own working memory (coefficient buffers of progressive files) is
    // bounded too; past it the library fails rather than allocating.
    dec->info.mem->max_memory_to_use = long(kDecodeLimitBytes);
    dec->info.progress = &dec->progress.base;
    jpeg_mem_src(&dec->info, job->bytes.data(), static_cast<unsigned long>(job->bytes.size()));
    jpeg_read_header(&dec->info, TRUE);
    job->size = ImageSize{dec->info.image_width, dec->info.image_height};
    if (job->stop_after == Stage::Header) return true;
    job->size_check = check_decode_size(job->size);
    if (!job->size_check) return true;

    const J_COLOR_SPACE space = dec->info.jpeg_color_space;
    job->cmyk = space == JCS_CMYK || space == JCS_YCCK;
    job->adobe_inverted = job->cmyk && dec->info.saw_Adobe_marker;
    // CMYK is four bytes a pixel as well, so it is decoded in place and turned into
    // RGB afterwards; libjpeg has no CMYK to RGB conversion of its own.
    dec->info.out_color_space = job->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&dec->info);
    if (dec->info.output_width != job->size.width || dec->info.output_height != job->size.height ||
        dec->info.output_components != 4) {
        std::strcpy(dec->err.message, "unexpected output layout");
        return false;
    }
    const std::size_t stride = std::size_t(job->size.width) * 4;
    // Each band is decoded in place in the whole image, or into the sink's band and
    // handed over.
    if (job->sink) {
        job->band.assign(stride * kBandRows, 0);
    } else {
        *job->out = new_rgba_image(job->size.width, job->size.height);
    }
    while (dec->info.output_scanline < dec->info.output_height) {
        JSAMPROW rows[kBandRows];
        const JDIMENSION left = dec->info.output_height - dec->info.output_scanline;
        const JDIMENSION n = left < kBandRows ? left : kBandRows;
        std::uint8_t* first = job->sink ? job->band.data() : job->out->pixels.data() + stride * dec->info.output_scanline;
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = first + stride * i;
        const JDIMENSION got = jpeg_read_scanlines(&dec->info, rows, n);
        if (got == 0) break;
        if (job->sink) hand_over(job, got);
    }
    // Rows the decoder never gave are zero, as in a whole image.
    if (job->sink) {
        for (JDIMENSION left = dec->info.output_height - dec->info.output_scanline; left > 0;) {
            const JDIMENSION n = left < kBandRows ? left : kBandRows;
            std::fill(job->band.begin(), job->band.end(), std::uint8_t(0));
            hand_over(job, n);
            left -= n;
        }
    }
    // jpeg_finish_decompress is left out on purpose: all pixels are in, and damage
    // after the last scan should not cost the image.
    return true;
}

}  // namespace

Result<ImageSize> jpeg_size(Bytes bytes) {
    Decoder dec;
    Job job;
    job.bytes = bytes;
    job.stop_after = Stage::Header;
    if (!run_decoder(&dec, &job)) return damaged("JPEG", dec.err.message);
    return job.size;
}

// The text of a decode that stopped, or of a size the limit refuses; none when it ran.
std::optional<Error> decode_failure(const Decoder& dec, const Job& job, bool ran) {
    if (!ran) {
        if (dec.err.too_many_scans) return damaged("JPEG", "it has too many scans");
        // Past max_memory_to_use the library asks for a backing store it lacks.
        if (dec.err.base.msg_code == JERR_NO_BACKING_STORE || dec.err.base.msg_code == JERR_OUT_OF_MEMORY) {
            return Error{"The image needs too much memory to open"};
        }
        return damaged("JPEG", dec.err.message);
    }
    if (!job.size_check) return Error{job.size_check.error()};
    return std::nullopt;
}

Result<RgbaImage> decode_jpeg(Bytes bytes) {
    Decoder dec;
    RgbaImage image;
    Job job;
    job.bytes = bytes;
    job.out = &image;
    const bool ran = run_decoder(&dec, &job);
    if (std::optional<Error> failure = decode_failure(dec, job, ran)) return *failure;
    if (job.cmyk) cmyk_to_rgba(image.pixels.data(), std::size_t(image.width) * image.height, job.adobe_inverted);
    return image;
}

Result<ImageSize> decode_jpeg_rows(Bytes bytes, const RowSink& sink) {
    Decoder dec;
    Job job;
    job.bytes = bytes;
    job.sink = &sink;
    const bool ran = run_decoder(&dec, &job);
    if (std::optional<Error> failure = decode_failure(dec, job, ran)) return *failure;
    return job.size;
}

bool jpeg_cut_short(Bytes bytes) {
    Decoder dec;
    RgbaImage image;
    Job job;
    job.bytes = bytes;
    job.out = &image;
    run_decoder(&dec, &job);
    return dec.err.ran_out;
}

}  // namespace plume::codec
