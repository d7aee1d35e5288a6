// GIF through giflib: the first frame, placed on a transparent canvas of the
// logical screen size (the part of the frame outside the screen is dropped).
// giflib reports failures through return codes; the reader only ever copies bytes.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image/buffers.h"
#include "image/decoders.h"

namespace plume::codec {
namespace {

// Read position in the in-memory file, handed to giflib as UserData. It outlives the decode, so
// gif_cut_short can see how far the reader got.
struct Source {
    Bytes bytes;
    std::size_t pos = 0;
};

int read_bytes(GifFileType* gif, GifByteType* buffer, int length) {
    auto* src = static_cast<Source*>(gif->UserData);
    if (length <= 0) return 0;
    // Copies at most what is left: with 6 bytes remaining and 10 asked for, 6 are copied, pos
    // reaches the end and later calls return 0.
    const std::size_t n = std::min(std::size_t(length), src->bytes.size() - src->pos);
    std::memcpy(buffer, src->bytes.data() + src->pos, n);
    src->pos += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        // The close error code is ignored, since the handle is being discarded either way.
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::string_view error_text(int code) {
    const char* text = GifErrorString(code);
    // GifErrorString may return null for a code it does not know.
    return text ? text : "unknown error";
}

Result<GifHandle> open_gif(Source& src) {
    int error = 0;
    // DGifOpen already reads the screen descriptor through read_bytes, so a bad header fails here.
    GifHandle gif(DGifOpen(&src, read_bytes, &error));
    if (!gif) return damaged("GIF", error_text(error));
    return gif;
}

// The rows of an interlaced frame come in four passes.
std::vector<int> row_order(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(std::size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    constexpr int kStart[4] = {0, 4, 2, 1};
    constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
    }
    return order;
}

}  // namespace

Result<ImageSize> gif_size(Bytes bytes) {
    Source src{bytes};
    auto gif = open_gif(src);
    if (!gif) return Error{gif.error()};
    // The screen size from the header, not any frame's size; the handle is closed by GifCloser on
    // return.
    return ImageSize{std::uint32_t((*gif)->SWidth), std::uint32_t((*gif)->SHeight)};
}

namespace {

// Reads records until the first image descriptor. Extension records before it are drained
// completely, so the next record type is read at the right place, and a graphics control block
// among them sets the transparent index. Only that first frame is decoded; the records after it
// are never read.
Result<RgbaImage> decode_gif_from(Source& src) {
    auto opened = open_gif(src);
    if (!opened) return Error{opened.error()};
    GifFileType* gif = opened->get();
    const ImageSize size{std::uint32_t(gif->SWidth), std::uint32_t(gif->SHeight)};
    if (Status s = check_decode_size(size); !s) return Error{s.error()};

    // -1 matches no palette index, so without a graphics control block every pixel is opaque.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return damaged("GIF", error_text(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) return damaged("GIF", "it holds no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                return damaged("GIF", error_text(gif->Error));
            }
            // block[0] is the sub-block's length byte; fewer than 4 data bytes cannot hold a
            // graphics control block.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
                    transparent = gcb.TransparentColor;
                }
            }
            // Each continuation sub-block must be read until giflib reports none, or the next
            // record would start mid-extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    return damaged("GIF", error_text(gif->Error));
                }
            }
            continue;
        }
        // Record types other than extension, image and terminator are skipped.
        if (type != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR) return damaged("GIF", error_text(gif->Error));
        const GifImageDesc& desc = gif->Image;
        // A frame's own colour table overrides the screen's global one.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map || !map->Colors) return damaged("GIF", "it has no colour table");
        if (desc.Width <= 0 || desc.Height <= 0) return damaged("GIF", "its first frame is empty");

        // The canvas is allocated once the first row has decoded, so a file that
        // only announces a large screen costs nothing.
        RgbaImage out;
        std::vector<GifPixelType> line(std::size_t(desc.Width));
        // DGifGetLine returns lines in stored order, and row_order places each at its interlaced
        // row.
        for (int row : row_order(desc.Height, desc.Interlace)) {
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                return damaged("GIF", error_text(gif->Error));
            }
            if (out.empty()) out = new_rgba_image(size.width, size.height);
            // Computed in long, so a frame offset plus a row cannot overflow int; rows outside the
            // screen are still read, keeping the decoder in step, but dropped.
            const long y = long(desc.Top) + row;
            if (y < 0 || y >= long(size.height)) continue;
            for (int x = 0; x < desc.Width; ++x) {
                const long cx = long(desc.Left) + x;
                if (cx < 0 || cx >= long(size.width)) continue;
                const int index = line[std::size_t(x)];
                // A transparent index leaves the canvas's zeroed RGBA in place.
                if (index == transparent) continue;
                std::uint8_t* p = out.at(std::uint32_t(cx), std::uint32_t(y));
                if (index < map->ColorCount) {
                    const GifColorType& c = map->Colors[index];
                    p[0] = c.Red; p[1] = c.Green; p[2] = c.Blue;
                } else {
                    p[0] = p[1] = p[2] = 0;  // an index past the table: black
                }
                p[3] = 255;
            }
        }
        return out;
    }
}

}  // namespace

Result<RgbaImage> decode_gif(Bytes bytes) {
    Source src{bytes};
    return decode_gif_from(src);
}

bool gif_cut_short(Bytes bytes) {
    // giflib reads through read_bytes only; a failure once every byte has been handed
    // over is one for want of more.
    Source src{bytes};
    // Both are needed: a failure before every byte was handed over is damage, not a short file,
    // and a decode that succeeds is never cut short.
    return !decode_gif_from(src) && src.pos >= src.bytes.size();
}

}  // namespace plume::codec
