/*
 * Builds encoded image bytes for test fixtures: JPEG, GIF and WebP through their own libraries,
 * PNG through libpng's streaming writer, and BMP by hand. Each encoder takes an RgbaImage (four
 * bytes a pixel, reached through at()) or a raw description, and returns a Bytes vector. Buffers
 * the libraries allocate are copied into that vector and then released. The EXIF helpers work in
 * two steps: exif_block makes the TIFF payload, and the *_with_exif functions splice that payload
 * into bytes an encoder has already produced.
 */
#include "support/image_encoders.h"

#include <stdio.h>
#include <jpeglib.h>
#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace plume::testing {

// Red ramps across x, green ramps down y, blue ramps along the diagonal up to 127, and alpha falls
// by up to 200 across the width. The max(1u, …) guards keep a 1-pixel dimension from dividing by
// zero. For width 5, x=4 gives red 4*255/4=255 and alpha 255-4*200/5=95.
RgbaImage gradient_image(std::uint32_t width, std::uint32_t height, bool with_alpha) {
    RgbaImage image(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = std::uint8_t(x * 255 / std::max(1u, width - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1u, height - 1));
            p[2] = std::uint8_t((x + y) * 127 / std::max(1u, width + height - 2));
            p[3] = with_alpha ? std::uint8_t(255 - (x * 200 / std::max(1u, width))) : 255;
        }
    }
    return image;
}

namespace {

// `data` holds `height` tightly packed rows of width*components bytes. jpeg_mem_dest has libjpeg
// allocate `buffer` and grow it, updating `buffer` and `size` as it writes.
Bytes compress_jpeg(std::uint32_t width, std::uint32_t height, J_COLOR_SPACE space, int components,
                    const std::uint8_t* data, int quality, bool progressive = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    // TRUE limits the quantization tables to baseline-compatible values.
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) {
        // Setting the luma component to 1x1 sampling, like the chroma components, turns off chroma
        // subsampling, so colour keeps full resolution in the progressive file.
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = std::size_t(width) * components;
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const row pointers, so the const is cast away. One row is handed over
        // per call until next_scanline reaches the height.
        JSAMPROW row = const_cast<JSAMPROW>(data + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The output is copied out while `buffer` is still valid. The buffer is freed only after the
    // compressor is destroyed.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace

Bytes jpeg_bytes(const RgbaImage& image, int quality, bool gray) {
    if (!gray) {
        // The JCS_EXT_RGBA input reads four bytes a pixel, and the alpha byte is not stored.
        return compress_jpeg(image.width, image.height, JCS_EXT_RGBA, 4, image.pixels.data(), quality);
    }
    std::vector<std::uint8_t> luma(std::size_t(image.width) * image.height);
    // The grayscale plane is the red channel of each pixel (byte i*4), not a weighted luma. This
    // is exact for images whose channels are equal.
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = image.pixels[i * 4];
    return compress_jpeg(image.width, image.height, JCS_GRAYSCALE, 1, luma.data(), quality);
}

Bytes progressive_jpeg_bytes(const RgbaImage& image) {
    return compress_jpeg(image.width, image.height, JCS_EXT_RGBA, 4, image.pixels.data(), 90, true);
}

Bytes cmyk_jpeg_bytes(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& cmyk) {
    // The CMYK bytes go in as given, four per pixel, at quality 100 so they come back as close as
    // the format allows.
    return compress_jpeg(width, height, JCS_CMYK, 4, cmyk.data(), 100);
}

namespace {

// giflib's output callback appends each block to the Bytes passed to EGifOpen. Returning `length`
// reports that every byte was taken.
int write_gif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

Bytes gif_bytes(const std::vector<RgbaImage>& frames, const GifLayout& layout) {
    // One global palette for all frames; index 0 is transparent.
    std::map<std::uint32_t, int> index;
    std::vector<GifColorType> colors(256, GifColorType{0, 0, 0});
    int count = 1;
    for (const RgbaImage& f : frames) {
        for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
            if (f.pixels[i + 3] == 0) continue;
            const std::uint32_t key = f.pixels[i] | (f.pixels[i + 1] << 8) | (f.pixels[i + 2] << 16);
            // Each opaque colour is keyed as 0xBBGGRR. emplace succeeds only the first time a
            // colour is seen, so it keeps its first index. Counting from 1 keeps index 0 for
            // transparency, and the 256th distinct colour throws, which caps the palette at 255
            // colours. Partly transparent pixels count as opaque.
            if (index.emplace(key, count).second) {
                if (count == 256) throw std::runtime_error("too many colours for a GIF");
                colors[std::size_t(count)] = GifColorType{f.pixels[i], f.pixels[i + 1], f.pixels[i + 2]};
                ++count;
            }
        }
    }
    Bytes out;
    int error = 0;
    // `out` receives every write through write_gif, so it must outlive `gif` until EGifCloseFile.
    GifFileType* gif = EGifOpen(&out, write_gif, &error);
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    // A screen size of 0 falls back to the first frame's size, so `frames` must not be empty.
    const int sw = int(layout.screen_width ? layout.screen_width : frames[0].width);
    const int sh = int(layout.screen_height ? layout.screen_height : frames[0].height);
    // true selects GIF89a, the version that carries the graphics control extension used for
    // transparency.
    EGifSetGifVersion(gif, true);
    // The 8 is the colour resolution and the 0 is the background colour index. The 256-entry map
    // is the global palette every frame uses.
    EGifPutScreenDesc(gif, sw, sh, 8, 0, map);
    for (const RgbaImage& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        // Each frame waits 10 hundredths of a second, and palette index 0 is transparent. Every
        // frame sits at the same layout.left and layout.top.
        gcb.DelayTime = 10;
        gcb.TransparentColor = 0;
        GifByteType ext[4];
        const std::size_t len = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext);
        EGifPutImageDesc(gif, int(layout.left), int(layout.top), int(f.width), int(f.height),
                         layout.interlaced, nullptr);
        std::vector<std::vector<GifPixelType>> rows(f.height, std::vector<GifPixelType>(f.width));
        for (std::uint32_t y = 0; y < f.height; ++y) {
            for (std::uint32_t x = 0; x < f.width; ++x) {
                const std::uint8_t* p = f.at(x, y);
                // The first pass indexed every opaque colour, so operator[] here only finds
                // existing entries.
                rows[y][x] = p[3] == 0 ? 0 : GifPixelType(index[p[0] | (p[1] << 8) | (p[2] << 16)]);
            }
        }
        // An interlaced frame is written in the order of its four passes.
        std::vector<std::uint32_t> order;
        if (layout.interlaced) {
            // For height 5, the order becomes 0, 4, 2, 1, 3. EGifPutLine writes rows in the order
            // given, so this loop does the reordering.
            const std::uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p) {
                for (std::uint32_t y = start[p]; y < f.height; y += step[p]) order.push_back(y);
            }
        } else {
            for (std::uint32_t y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (std::uint32_t y : order) EGifPutLine(gif, rows[y].data(), int(f.width));
    }
    // Closing flushes the trailer into `out` and frees `gif`. The colour map is freed separately
    // afterwards.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes webp_lossless_bytes(const RgbaImage& image) {
    std::uint8_t* data = nullptr;
    // The row stride is width*4 because the RGBA rows are tightly packed. The encoder allocates
    // `data`, which is copied and then released with WebPFree.
    const std::size_t size = WebPEncodeLosslessRGBA(image.pixels.data(), int(image.width),
                                                    int(image.height), int(image.width * 4), &data);
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

Bytes webp_lossy_bytes(const RgbaImage& image, float quality) {
    std::uint8_t* data = nullptr;
    // `quality` is on libwebp's 0–100 scale.
    const std::size_t size = WebPEncodeRGBA(image.pixels.data(), int(image.width), int(image.height),
                                            int(image.width * 4), quality, &data);
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

Bytes animated_webp_bytes(const std::vector<RgbaImage>& frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    // The canvas takes the first frame's size, so `frames` must not be empty.
    WebPAnimEncoder* enc =
        WebPAnimEncoderNew(int(frames[0].width), int(frames[0].height), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const RgbaImage& f : frames) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        // The ARGB picture layout is the one the lossless encoder works from.
        pic.use_argb = 1;
        pic.width = int(f.width);
        pic.height = int(f.height);
        WebPPictureImportRGBA(&pic, f.pixels.data(), int(f.width * 4));
        WebPAnimEncoderAdd(enc, &pic, timestamp, &config);
        WebPPictureFree(&pic);
        // Frames start 100 ms apart, beginning at 0.
        timestamp += 100;
    }
    // Adding a null frame ends the stream, and its timestamp gives the last frame its 100 ms
    // duration.
    WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    // The assembled file goes into `data`, which must be cleared with WebPDataClear after the
    // copy.
    WebPAnimEncoderAssemble(enc, &data);
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return out;
}

namespace {

// Both helpers write little-endian, low byte first, as BMP fields are stored.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace

Bytes bmp_bytes(const RgbaImage& image, int bits) {
    const std::uint32_t bpp = std::uint32_t(bits / 8);
    // Each row is padded up to a multiple of 4 bytes. A 24-bit row of width 3 is 9 bytes and
    // becomes 12.
    const std::uint32_t stride = (image.width * bpp + 3) & ~3u;
    const std::uint32_t data_size = stride * image.height;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    // The file size is the 14-byte file header plus the 40-byte info header plus the pixel data.
    // The pixel data starts at offset 54.
    put32(b, 14 + 40 + data_size);
    put32(b, 0);
    put32(b, 14 + 40);
    put32(b, 40);
    put32(b, image.width);
    // A positive height marks the rows as stored bottom-up.
    put32(b, image.height);
    put16(b, 1);
    put16(b, std::uint32_t(bits));
    put32(b, 0);  // BI_RGB
    put32(b, data_size);
    // The 2835 pixels per metre is about 72 dpi, horizontally and vertically. The next two fields,
    // colours used and important colours, are 0.
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    // Rows go from the last to the first, matching the bottom-up height.
    for (std::uint32_t y = image.height; y-- > 0;) {
        const std::size_t start = b.size();
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            // BMP stores blue, green, red, then alpha when the image has 32 bits a pixel.
            b.push_back(p[2]);
            b.push_back(p[1]);
            b.push_back(p[0]);
            if (bpp == 4) b.push_back(p[3]);
        }
        while (b.size() - start < stride) b.push_back(0);
    }
    return b;
}

Bytes raw_bmp_bytes(const RawBmp& bmp) {
    // The 12-byte header has 16-bit width and height and no compression field. Any other size uses
    // the Windows field layout.
    const bool core = bmp.header_size == 12;
    Bytes header;
    if (core) {
        put32(header, 12);
        put16(header, std::uint32_t(bmp.width));
        put16(header, std::uint32_t(bmp.height));
        put16(header, 1);
        put16(header, std::uint32_t(bmp.bits));
    } else {
        put32(header, bmp.header_size);
        put32(header, std::uint32_t(bmp.width));
        put32(header, std::uint32_t(bmp.height));
        put16(header, 1);
        put16(header, std::uint32_t(bmp.bits));
        put32(header, bmp.compression);
        put32(header, std::uint32_t(bmp.pixels.size()));
        put32(header, 2835);
        put32(header, 2835);
        put32(header, bmp.colours_used);
        put32(header, 0);
        // From 52 bytes on, the four masks sit inside the header, and masks that are not given are
        // written as 0.
        if (bmp.header_size >= 52) {
            for (std::size_t i = 0; i < 4; ++i) put32(header, i < bmp.masks.size() ? bmp.masks[i] : 0);
        }
        // The colour-space field of 108-byte and larger headers follows the four masks at offset
        // 56.
        if (bmp.header_size >= 108) put32(header, 0x73524742);  // 'sRGB'
        // This pads the header with zeros up to header_size, or truncates it. A 16-byte OS/2 2
        // header keeps only the size, width, height, planes and bits.
        header.resize(bmp.header_size, 0);
    }
    // Headers shorter than 52 bytes carry their masks straight after the header, as BI_BITFIELDS
    // expects with a 40-byte header.
    if (!core && bmp.header_size < 52) {
        for (std::uint32_t mask : bmp.masks) put32(header, mask);
    }
    for (const Rgb& c : bmp.palette) {
        header.push_back(c.b);
        header.push_back(c.g);
        header.push_back(c.r);
        // Windows palette entries have a fourth, reserved byte, while 12-byte-header palettes use
        // three.
        if (!core) header.push_back(0);
    }
    header.insert(header.end(), bmp.gap, 0xEE);
    // The pixel offset counts the 14-byte file header, the info header, masks, palette and gap.
    const std::uint32_t offset = std::uint32_t(14 + header.size());
    Bytes b = {'B', 'M'};
    put32(b, std::uint32_t(offset + bmp.pixels.size()));
    put32(b, 0);
    put32(b, offset);
    b.insert(b.end(), header.begin(), header.end());
    b.insert(b.end(), bmp.pixels.begin(), bmp.pixels.end());
    return b;
}

namespace {

void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so there is nothing to flush.
void png_no_flush(png_structp) {}

// Only valid input reaches this writer; a libpng error ends the test program.
bool write_raw(png_structp png, png_infop info, const RawPng* raw, Bytes* out) {
    // libpng longjmps back here on an error. Keeping setjmp in this separate function leaves the
    // caller's locals untouched, and the caller then throws.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, png_append, png_no_flush);
    png_set_IHDR(png, info, raw->width, raw->height, raw->bit_depth, raw->color_type,
                 raw->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!raw->palette.empty()) {
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(raw->palette.data()),
                     int(raw->palette.size() / 3));
    }
    if (!raw->trns.empty()) {
        if (raw->color_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, raw->trns.data(), int(raw->trns.size()), nullptr);
        } else {
            png_color_16 key{};
            // The key colour's bytes are big-endian 16-bit words, so {0x01, 0x02} gives 0x0102.
            auto word = [&](std::size_t i) { return png_uint_16((raw->trns[i] << 8) | raw->trns[i + 1]); };
            if (raw->color_type == PNG_COLOR_TYPE_GRAY) {
                key.gray = word(0);
            } else {
                key.red = word(0);
                key.green = word(2);
                key.blue = word(4);
            }
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    if (raw->gamma) png_set_gAMA_fixed(png, info, raw->gamma);
    png_write_info(png, info);
    // For Adam7, png_set_interlace_handling returns 7. Each pass takes every full row, and libpng
    // picks out that pass's pixels.
    const int passes = raw->interlaced ? png_set_interlace_handling(png) : 1;
    // Every row has the same length, the buffer's size divided by the height.
    const std::size_t stride = raw->rows.size() / raw->height;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < raw->height; ++y) png_write_row(png, raw->rows.data() + stride * y);
    }
    // This writes the IEND chunk.
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

Bytes raw_png_bytes(const RawPng& raw) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    const bool ok = write_raw(png, info, &raw, &out);
    // Both structs are destroyed before any throw.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("libpng refused the test image");
    return out;
}

namespace {

// `bytes` bytes are written most significant first. For example, 0x0102 in 2 bytes becomes 01 02.
void put_be(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

Bytes exif_block(std::uint16_t orientation, bool big_endian) {
    Bytes out;
    auto put = [&](std::uint32_t v, int bytes) {
        if (big_endian) {
            put_be(out, v, bytes);
        } else {
            for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
        }
    };
    // "II" marks little-endian and "MM" big-endian. The number 42 follows as the TIFF magic.
    out.push_back(big_endian ? 'M' : 'I');
    out.push_back(big_endian ? 'M' : 'I');
    put(42, 2);
    put(8, 4);  // IFD0 right after the header
    put(2, 2);  // two entries
    put(0x0100, 2);  // ImageWidth, LONG 1: 640
    // Type 4 is LONG, with a count of 1.
    put(4, 2);
    put(1, 4);
    put(640, 4);
    put(0x0112, 2);  // Orientation, SHORT 1, left-justified in the value field
    // Type 3 is SHORT. The 2-byte value plus 2 zero bytes fill the 4-byte value field.
    put(3, 2);
    put(1, 4);
    put(orientation, 2);
    put(0, 2);
    put(0, 4);  // no next IFD
    return out;
}

Bytes jpeg_with_exif(const Bytes& jpeg, const Bytes& exif) {
    Bytes segment = {0xFF, 0xE1};
    // The APP1 length counts its own 2 bytes, the 6-byte "Exif\0\0" prefix and the payload.
    put_be(segment, std::uint32_t(2 + 6 + exif.size()), 2);
    segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
    segment.insert(segment.end(), exif.begin(), exif.end());
    // The segment goes straight after the 2-byte SOI marker.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes png_with_exif(const Bytes& png, const Bytes& exif) {
    Bytes chunk;
    put_be(chunk, std::uint32_t(exif.size()), 4);
    chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    // The chunk length counts only the payload, while the CRC covers the type and payload but not
    // the 4 length bytes.
    put_be(chunk, std::uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4))), 4);
    // The insertion point is 33 bytes in: the 8-byte signature, the IHDR length and type (8), its
    // 13 data bytes and its 4-byte CRC. PNG requires IHDR to come first.
    constexpr std::size_t kAfterIhdr = 8 + 8 + 13 + 4;
    Bytes out(png.begin(), png.begin() + kAfterIhdr);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + kAfterIhdr, png.end());
    return out;
}

Bytes webp_with_exif(const Bytes& webp, const Bytes& exif) {
    const WebPData image{webp.data(), webp.size()};
    // With the copy flag set to 1, the mux keeps its own copies of the image and the EXIF block.
    WebPMux* mux = WebPMuxCreate(&image, 1);
    if (!mux) throw std::runtime_error("libwebpmux cannot read the test image");
    const WebPData block{exif.data(), exif.size()};
    WebPData assembled;
    WebPDataInit(&assembled);
    const bool ok = WebPMuxSetChunk(mux, "EXIF", &block, 1) == WEBP_MUX_OK &&
                    WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    Bytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    // The mux and the assembled data are released before the throw.
    if (!ok) throw std::runtime_error("libwebpmux cannot add the EXIF chunk");
    return out;
}

}  // namespace plume::testing
