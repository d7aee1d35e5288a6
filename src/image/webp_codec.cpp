// WebP through libwebp. A still image is decoded straight into the RGBA buffer; an
// animated one through the demuxer: its first frame, decoded into its place on a
// transparent canvas (what the animation decoder shows first, without the two
// extra canvases it would allocate).

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "image/buffers.h"
#include "image/decoders.h"

namespace plume::codec {
namespace {

std::string_view status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "";
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "suspended";
        case VP8_STATUS_USER_ABORT: return "aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    }
    return "unknown error";
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// Frees a decoder output buffer even when it was never filled (a no-op for memory
// the caller owns, which is always the case here).
struct DecoderConfig {
    WebPDecoderConfig config;
    DecoderConfig() : ok(WebPInitDecoderConfig(&config) != 0) {}
    ~DecoderConfig() { WebPFreeDecBuffer(&config.output); }
    DecoderConfig(const DecoderConfig&) = delete;
    DecoderConfig& operator=(const DecoderConfig&) = delete;
    bool ok;
};

// Decodes one bitstream of width x height into dst, rows `stride` bytes apart.
Status decode_into(const std::uint8_t* data, std::size_t size, std::uint8_t* dst,
                   std::size_t dst_size, std::size_t stride) {
    DecoderConfig dc;
    if (!dc.ok) return damaged("WebP", "the decoder library does not match");
    dc.config.output.colorspace = MODE_RGBA;
    dc.config.output.is_external_memory = 1;
    dc.config.output.u.RGBA.rgba = dst;
    dc.config.output.u.RGBA.stride = int(stride);
    dc.config.output.u.RGBA.size = dst_size;
    const VP8StatusCode status = WebPDecode(data, size, &dc.config);
    if (status != VP8_STATUS_OK) return damaged("WebP", status_text(status));
    return {};
}

Result<WebPBitstreamFeatures> features_of(Bytes bytes) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return damaged("WebP", status_text(status));
    return features;
}

Result<RgbaImage> first_frame(Bytes bytes, ImageSize canvas) {
    WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) return damaged("WebP", "its animation cannot be read");
    const ImageSize declared{WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH),
                             WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)};
    if (declared != canvas) return damaged("WebP", "its canvas size is inconsistent");

    WebPIterator it;
    if (!WebPDemuxGetFrame(demux.get(), 1, &it)) return damaged("WebP", "it holds no frame");
    struct Release {
        WebPIterator* it;
        ~Release() { WebPDemuxReleaseIterator(it); }
    } release{&it};
    // The demuxer has checked that every frame lies inside the canvas; this keeps
    // the write below in bounds whatever it accepted.
    if (it.x_offset < 0 || it.y_offset < 0 || it.width <= 0 || it.height <= 0 ||
        std::uint64_t(it.x_offset) + std::uint64_t(it.width) > canvas.width ||
        std::uint64_t(it.y_offset) + std::uint64_t(it.height) > canvas.height) {
        return damaged("WebP", "its first frame lies outside the canvas");
    }
    RgbaImage out = new_rgba_image(canvas.width, canvas.height);
    const std::size_t stride = std::size_t(canvas.width) * 4;
    const std::size_t start = std::size_t(it.y_offset) * stride + std::size_t(it.x_offset) * 4;
    if (Status s = decode_into(it.fragment.bytes, it.fragment.size, out.pixels.data() + start,
                               out.pixels.size() - start, stride);
        !s) {
        return Error{s.error()};
    }
    return out;
}

}  // namespace

Result<ImageSize> webp_size(Bytes bytes) {
    auto features = features_of(bytes);
    if (!features) return Error{features.error()};
    return ImageSize{std::uint32_t(features->width), std::uint32_t(features->height)};
}

Result<RgbaImage> decode_webp(Bytes bytes) {
    auto features = features_of(bytes);
    if (!features) return Error{features.error()};
    const ImageSize size{std::uint32_t(features->width), std::uint32_t(features->height)};
    if (Status s = check_decode_size(size); !s) return Error{s.error()};
    if (features->has_animation) return first_frame(bytes, size);

    RgbaImage out = new_rgba_image(size.width, size.height);
    if (Status s = decode_into(bytes.data(), bytes.size(), out.pixels.data(), out.pixels.size(),
                               std::size_t(size.width) * 4);
        !s) {
        return Error{s.error()};
    }
    return out;
}

bool webp_cut_short(Bytes bytes) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return true;
    if (status != VP8_STATUS_OK) return false;
    // The demuxer walks the file's chunks, still or animated, and tells whether it
    // found every byte the RIFF header announced.
    WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&data, &state));
    if (!demux) return false;
    return state != WEBP_DEMUX_DONE;
}

}  // namespace plume::codec
