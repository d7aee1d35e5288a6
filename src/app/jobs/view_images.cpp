#include "app/jobs/view_images.h"

#include "app/jobs/jobs.h"

#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

#include "base/files.h"
#include "board/board_folder.h"
#include "board/board_json.h"
#include "image/codec.h"
#include "image/ops.h"

namespace plume {

std::string_view analysis_name(ViewMode mode) {
    const auto value = std::uint8_t(mode);
    if (value > std::uint8_t(ViewMode::Squint)) return {};
    return analysis_name(Analysis(value));
}

std::string view_texture_key(ViewMode mode, std::string_view file) {
    std::string key(file);
    if (mode == ViewMode::Plain) return key;
    if (mode == ViewMode::Gray) return key + "#gray";
    key += '#';
    key += analysis_name(mode);
    return key;
}

PixelSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    if (width <= limit && height <= limit) return {width, height};
    // The longer side becomes the limit; the shorter one is scaled by the same exact
    // ratio and rounded half away from zero.
    auto scale = [limit](std::uint64_t side, std::uint64_t longer) {
        const std::uint64_t rounded = (2 * side * limit + longer) / (2 * longer);
        return std::uint32_t(rounded < 1 ? 1 : rounded);
    };
    if (width >= height) return {limit, scale(height, width)};
    return {scale(width, height), limit};
}

PixelSize view_level_size(PixelSize full, unsigned level) {
    for (; level > 0 && (full.width > 1 || full.height > 1); --level) {
        full.width = std::max(1u, full.width / 2);
        full.height = std::max(1u, full.height / 2);
    }
    return full;
}

unsigned view_level_for(PixelSize full, PixelSize needed) {
    unsigned level = 0;
    PixelSize size = full;
    while (size.width > 1 || size.height > 1) {
        const PixelSize next = view_level_size(size, 1);
        if (next.width < needed.width || next.height < needed.height) break;
        size = next;
        ++level;
    }
    return level;
}

void premultiply_alpha(RgbaImage& image) {
    std::uint8_t* p = image.pixels.data();
    const std::size_t n = image.pixels.size() / 4;
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        // The exact quotient never ends in .5 (255 is odd), so +127 rounds to nearest.
        p[0] = std::uint8_t((p[0] * a + 127) / 255);
        p[1] = std::uint8_t((p[1] * a + 127) / 255);
        p[2] = std::uint8_t((p[2] * a + 127) / 255);
    }
}

std::uint64_t default_view_texture_budget() {
    if (const char* text = std::getenv("PLUMEDECK_TEXTURE_BUDGET")) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(text, &end, 10);
        if (end != text && *end == '\0') return bytes;
    }
    constexpr std::uint64_t kAtMost = std::uint64_t(4) << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::uint64_t(1) << 30;
    return std::min(kAtMost, std::uint64_t(pages) * std::uint64_t(page_size) / 4);
}

std::uint64_t DecodeSlots::machine_memory_budget() {
    constexpr std::uint64_t kAtLeast = std::uint64_t(1) << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return kAtLeast;
    return std::max(kAtLeast, std::uint64_t(pages) * std::uint64_t(page_size) / 4);
}

void DecodeSlots::Held::reserve_memory(std::uint64_t bytes) {
    if (!owner_ || bytes == 0) return;
    DecodeSlots& slots = *owner_;
    std::unique_lock lock(slots.mutex_);
    const std::uint64_t ticket = slots.next_ticket_++;
    // A request larger than the whole budget is let in once nothing else is held.
    const auto fits = [&] {
        return ticket == slots.serving_ && (slots.in_use_ == 0 || slots.in_use_ + bytes <= slots.budget_);
    };
    if (!fits()) {
        ++slots.waiting_;
        slots.changed_.wait(lock, fits);
        --slots.waiting_;
    }
    ++slots.serving_;
    slots.in_use_ += bytes;
    memory_ += bytes;
    lock.unlock();
    slots.changed_.notify_all();  // the next ticket may fit too
}

void DecodeSlots::Held::give_back_memory(std::uint64_t bytes) {
    if (bytes == 0) return;
    {
        std::lock_guard lock(owner_->mutex_);
        owner_->in_use_ -= bytes;
    }
    owner_->changed_.notify_all();
    memory_ -= bytes;
}

void DecodeSlots::Held::finish_work(std::uint64_t kept) {
    if (!owner_) return;
    if (memory_ > kept) give_back_memory(memory_ - kept);
    if (slot_) {
        slot_ = false;
        owner_->slots_.release();
    }
}

void DecodeSlots::Held::release() {
    if (!owner_) return;
    give_back_memory(memory_);
    if (slot_) owner_->slots_.release();
    slot_ = false;
    owner_ = nullptr;
}

std::uint64_t view_memory_estimate(std::uint32_t width, std::uint32_t height, std::uint64_t file_bytes) {
    const auto rgba = [](PixelSize size) { return std::uint64_t(size.width) * size.height * 4; };
    const std::uint64_t decoded = rgba({width, height});
    const PixelSize view_size = fit_within(width, height, kViewTextureLimit);
    const std::uint64_t view = rgba(view_size);
    const std::uint64_t picker = rgba(fit_within(width, height, kPickerCopyLimit));
    const std::uint64_t chain = mipmap_chain_bytes(view_size.width, view_size.height);
    return file_bytes + decoded + 2 * view + picker + (chain - view) + chain + kTouchedMargin;
}

std::uint64_t mipmap_chain_bytes(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return 0;
    std::uint64_t bytes = 0;
    for (;;) {
        bytes += std::uint64_t(width) * height * 4;
        if (width == 1 && height == 1) return bytes;
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
}

namespace {

// The pixels [x0, w) of one output row from source rows r0 and r1, one at a time.
void half_row_plain(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* o, std::size_t x0, std::size_t w) {
    for (std::size_t i = x0 * 4; i < w * 4; ++i) {
        const std::size_t s = (i & ~std::size_t(3)) * 2 + (i & 3);
        o[i] = std::uint8_t((unsigned(r0[s]) + r0[s + 4] + r1[s] + r1[s + 4] + 2) >> 2);
    }
}

#if defined(__x86_64__)
#define PLUME_HALF_ROW_AVX2 1
// Four output pixels, as 16-bit values, from eight source pixels of each row; the two
// lanes hold output pixels 0, 1 and 2, 3.
__attribute__((target("avx2"))) inline __m256i half_quad_avx2(const std::uint8_t* a, const std::uint8_t* b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i first = _mm256_add_epi16(_mm256_unpacklo_epi8(ra, zero), _mm256_unpacklo_epi8(rb, zero));
    const __m256i second = _mm256_add_epi16(_mm256_unpackhi_epi8(ra, zero), _mm256_unpackhi_epi8(rb, zero));
    const __m256i sums = _mm256_add_epi16(_mm256_unpacklo_epi64(first, second), _mm256_unpackhi_epi64(first, second));
    return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(2)), 2);
}

// Eight output pixels a step, as half_row below does four (the same integers): the
// first halving of a photo's rows is a tenth of its view's making. The pixels done.
__attribute__((target("avx2"))) std::size_t half_row_avx2(const std::uint8_t* r0, const std::uint8_t* r1,
                                                          std::uint8_t* o, std::size_t w) {
    std::size_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const std::size_t s = x * 8;
        const __m256i packed = _mm256_packus_epi16(half_quad_avx2(r0 + s, r1 + s), half_quad_avx2(r0 + s + 32, r1 + s + 32));
        // The packing interleaves the lanes' halves: 0 1 4 5 | 2 3 6 7 back into order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x * 4), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return x;
}
#endif

// The same, four output pixels a step with 16-bit sums (the same integers): the
// level of a 24 MB picture otherwise costs as much as a third of its decode.
void half_row(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* o, std::size_t w) {
    std::size_t x = 0;
#if defined(PLUME_HALF_ROW_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) x = half_row_avx2(r0, r1, o, w);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    // Two output pixels from four source pixels of each row.
    const auto pair = [&](const std::uint8_t* a, const std::uint8_t* b) {
        const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));  // pixels 0, 1
        const __m128i second = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));  // 2, 3
        const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
        return _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
    };
    for (; x + 4 <= w; x += 4) {
        const std::size_t s = x * 8;
        const __m128i lo = pair(r0 + s, r1 + s);
        const __m128i hi = pair(r0 + s + 16, r1 + s + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x * 4), _mm_packus_epi16(lo, hi));
    }
#endif
    half_row_plain(r0, r1, o, x, w);
}

// One row of the level below rows r0 and r1 of a level `above_width` wide: each
// pixel the rounded mean of the 2 x 2 block it covers; a width of 1 stays 1 (the
// block is 1 x 2), and an odd width's last column is left out as in the halving of
// the size. A level one row high gives that row as both.
void half_level_row(const std::uint8_t* r0, const std::uint8_t* r1, std::uint32_t above_width, std::uint8_t* o) {
    const std::uint32_t w = std::max(1u, above_width / 2);
    if (above_width > 1) {
        half_row(r0, r1, o, w);
        return;
    }
    for (std::size_t i = 0; i < std::size_t(w) * 4; ++i) o[i] = std::uint8_t((unsigned(r0[i]) + r1[i] + 1) >> 1);
}

// One level from the one above it; an odd height's last row is left out.
RgbaImage half_level(const RgbaImage& above) {
    const std::uint32_t w = std::max(1u, above.width / 2);
    const std::uint32_t h = std::max(1u, above.height / 2);
    RgbaImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h * 4);  // every byte is written below
    const std::size_t stride = std::size_t(above.width) * 4;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* r0 = above.pixels.data() + std::size_t(above.height > 1 ? 2 * y : 0) * stride;
        const std::uint8_t* r1 = above.height > 1 ? r0 + stride : r0;
        half_level_row(r0, r1, above.width, out.pixels.data() + std::size_t(y) * w * 4);
    }
    return out;
}

}  // namespace

LevelStream::LevelStream(PixelSize full, unsigned level) {
    PixelSize size = full;
    for (unsigned i = 0; i < level && (size.width > 1 || size.height > 1); ++i) {
        Stage stage;
        stage.above = size;
        size = view_level_size(size, 1);
        stage.row.resize(std::size_t(size.width) * 4);
        stages_.push_back(std::move(stage));
    }
    level_ = RgbaImage();
    level_.width = size.width;
    level_.height = size.height;
    level_.pixels.resize(std::size_t(size.width) * size.height * 4);  // every row is written once
}

void LevelStream::add_rows(const std::uint8_t* rows, std::uint32_t count, std::size_t stride) {
    if (stages_.empty()) {
        for (std::uint32_t i = 0; i < count; ++i) take(rows + i * stride);
        return;
    }
    // Pairs within the band are halved where they lie; a row whose pair is in the
    // next band waits in a copy.
    Stage& first = stages_.front();
    const std::size_t bytes = std::size_t(first.above.width) * 4;
    std::uint32_t i = 0;
    if (first.waiting && count > 0) {
        pair(0, first.pending.data(), rows);
        first.waiting = false;
        i = 1;
    }
    for (; i < count; ++i) {
        const std::uint8_t* row = rows + i * stride;
        if (first.above.height == 1) {
            pair(0, row, row);
        } else if (i + 1 < count) {
            pair(0, row, row + stride);
            ++i;
        } else {
            first.pending.assign(row, row + bytes);
            first.waiting = true;
        }
    }
}

void LevelStream::push(std::size_t stage, const std::uint8_t* row) {
    if (stage == stages_.size()) {
        take(row);
        return;
    }
    Stage& s = stages_[stage];
    if (s.above.height == 1) {
        pair(stage, row, row);
    } else if (s.waiting) {
        s.waiting = false;
        pair(stage, s.pending.data(), row);
    } else {
        s.pending.assign(row, row + std::size_t(s.above.width) * 4);
        s.waiting = true;
    }
}

void LevelStream::pair(std::size_t stage, const std::uint8_t* r0, const std::uint8_t* r1) {
    Stage& s = stages_[stage];
    half_level_row(r0, r1, s.above.width, s.row.data());
    push(stage + 1, s.row.data());
}

void LevelStream::take(const std::uint8_t* row) {
    if (rows_ >= level_.height) return;
    const std::size_t bytes = std::size_t(level_.width) * 4;
    std::copy(row, row + bytes, level_.pixels.data() + rows_ * bytes);
    ++rows_;
}

RgbaImage LevelStream::finish() {
    // Rows that never came (a stream cut short) stay zero.
    std::fill(level_.pixels.begin() + std::ptrdiff_t(rows_ * std::size_t(level_.width) * 4), level_.pixels.end(),
              std::uint8_t(0));
    rows_ = level_.height;
    return std::move(level_);
}

std::vector<RgbaImage> mipmap_levels(const RgbaImage& image) {
    std::vector<RgbaImage> levels;
    if (image.empty()) return levels;
    for (;;) {
        const RgbaImage& above = levels.empty() ? image : levels.back();
        if (above.width == 1 && above.height == 1) return levels;
        RgbaImage next = half_level(above);
        levels.push_back(std::move(next));
    }
}

std::uint64_t texture_memory_bytes(const RgbaImage& view) {
    return mipmap_chain_bytes(view.width, view.height) + kTouchedMargin;
}

bool needs_touched_memory(const RgbaImage& view) {
    return mipmap_chain_bytes(view.width, view.height) >= kTouchedMargin;
}

std::unique_ptr<std::uint8_t[]> touched_memory(std::uint64_t bytes) {
    if (bytes == 0) return nullptr;
    std::unique_ptr<std::uint8_t[]> memory(new std::uint8_t[std::size_t(bytes)]);
    volatile std::uint8_t* p = memory.get();
    for (std::uint64_t i = 0; i < bytes; i += 4096) p[i] = 0;
    p[bytes - 1] = 0;
    return memory;
}

namespace {

RgbaImage reduced_to(const RgbaImage& image, std::uint32_t limit) {
    const PixelSize size = fit_within(image.width, image.height, limit);
    return thumbnail(image, size.width, size.height);
}

// The colour picker's copy is the whole picture fitted into kPickerCopyLimit, whatever
// level the screen draws, so that a point reads the same colour at every zoom. It is
// reduced from the deepest level of the picture's chain that still covers the copy:
// one halving or more for a picture of 2048 pixels or more on its longer side, which a
// view made from the rows has without the whole picture.
unsigned picker_source_level(PixelSize full) {
    return view_level_for(full, fit_within(full.width, full.height, kPickerCopyLimit));
}

// The copy from that level of the picture (straight RGBA).
RgbaImage picker_copy_from(RgbaImage source) {
    if (source.width <= kPickerCopyLimit && source.height <= kPickerCopyLimit) return source;
    return reduced_to(source, kPickerCopyLimit);
}

// The copy from level 0 of the picture (straight RGBA).
RgbaImage picker_copy_of(const RgbaImage& image) {
    const unsigned level = picker_source_level({image.width, image.height});
    if (level == 0) return picker_copy_from(image);
    RgbaImage source = half_level(image);
    for (unsigned left = level - 1; left > 0; --left) source = half_level(source);
    return picker_copy_from(std::move(source));
}

// The view's mipmap levels and, for a texture as large as the margin or larger, the
// touched memory for it.
ViewImage with_texture_parts(ViewImage out) {
    out.levels = mipmap_levels(out.view);
    if (needs_touched_memory(out.view)) out.texture_memory = touched_memory(texture_memory_bytes(out.view));
    return out;
}

// The plain (or None) view of a photo shown small, made level by level from its rows
// as they are decoded: the picture is never held whole, which spares a fresh buffer
// as large as it and the passes over it. None when the file cannot be decoded by rows.
// With `picker`, the picker copy is made from the level of the picture it comes from,
// streamed beside the view's (or the view's own when they are the same level).
std::optional<ViewImageResult> streamed_view(std::span<const std::uint8_t> data, bool picker, PixelSize full,
                                             unsigned level, const std::function<bool()>& stop) {
    LevelStream stream(full, level);
    const unsigned picker_level = picker_source_level(full);
    std::optional<LevelStream> picker_stream;
    if (picker && picker_level != level) picker_stream.emplace(full, picker_level);
    const std::size_t stride = std::size_t(full.width) * 4;
    bool other_width = false;  // the decoder's rows are not those of the header's size
    std::optional<Result<ImageSize>> decoded =
        decode_image_rows(data, [&](const std::uint8_t* rows, std::uint32_t count, std::size_t row_stride) {
            if (row_stride != stride) {
                other_width = true;
                return;
            }
            // The decoder is not on the stack here: leaving by an exception is safe.
            if (stop && stop()) throw ViewStopped();
            stream.add_rows(rows, count, row_stride);
            if (picker_stream) picker_stream->add_rows(rows, count, row_stride);
        });
    if (!decoded || other_width) return std::nullopt;
    if (!*decoded) return ViewImageResult(Error{decoded->error()});
    ViewImage out;
    out.view = stream.finish();
    out.full = full;
    if (picker) out.picker = picker_copy_from(picker_stream ? picker_stream->finish() : out.view);
    return ViewImageResult(with_texture_parts(std::move(out)));
}

}  // namespace

namespace {

// The bytes of the file a view is made from, in memory the thread keeps for its next
// view while more wait. A buffer as large as the file for every view, made among the
// small pictures that views leave for the frame, left holes in the heap the next
// buffers did not fit: a board of a thousand photos grew it by a hundred megabytes.
// A buffer larger than kKeptFileBytes, or the last of a load, is given back as soon
// as it is not needed.
constexpr std::size_t kKeptFileBytes = std::size_t(8) << 20;

// What is read of a file for its header before the whole file: the headers of every
// format but a JPEG with long metadata before its frame header.
constexpr std::size_t kViewHeadBytes = std::size_t(64) << 10;

class FileBytes {
public:
    FileBytes() : bytes_(kept()) {}
    ~FileBytes() {
        if (decode_jobs_waiting()) {
            release();
        } else {
            std::string().swap(bytes_);
        }
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    Status read(const std::filesystem::path& path) { return read_whole_file_into(path, bytes_); }
    std::span<const std::uint8_t> data() const {
        return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
    }
    // The bytes are not needed any more.
    void release() {
        if (bytes_.capacity() > kKeptFileBytes) {
            std::string().swap(bytes_);
        } else {
            bytes_.clear();
        }
    }

private:
    static std::string& kept() {
        thread_local std::string bytes;
        return bytes;
    }
    std::string& bytes_;
};

}  // namespace

ViewImageResult build_view_image(const std::filesystem::path& path, ViewMode mode, DecodeSlots::Held* slot,
                                 std::optional<PixelSize> needed, bool picker_copy,
                                 const std::function<bool()>& stop) {
    const auto check = [&] {
        if (stop && stop()) throw ViewStopped();
    };
    const bool picker = picker_copy && mode == ViewMode::Plain;
    // The memory the decode needs is reserved before the file is read, from its header
    // and its size, so a file too large for the memory left waits or fails before it
    // takes any; a header not in the file's first bytes is read with the whole file.
    bool reserved = false;
    if (slot) {
        Result<std::vector<std::uint8_t>> head = read_file_head(path, kViewHeadBytes);
        if (!head) return Error{head.error()};
        std::error_code ec;
        const std::uintmax_t file_size = std::filesystem::file_size(path, ec);
        if (const Result<ImageSize> from_head = read_image_size(*head); from_head && !ec) {
            slot->reserve_memory(view_memory_estimate(from_head->width, from_head->height, std::uint64_t(file_size)));
            reserved = true;
        }
    }
    FileBytes bytes;
    if (Status read = bytes.read(path); !read) return Error{read.error()};
    const std::span<const std::uint8_t> data = bytes.data();
    const Result<ImageSize> size = read_image_size(data);
    if (slot && !reserved) {
        slot->reserve_memory(size ? view_memory_estimate(size->width, size->height, data.size())
                                  : data.size() + kDecodeLimitBytes);
    }
    // A JPEG is opaque, so its plain view needs no premultiplication and can be made
    // from its rows; only a level below the whole picture gains by it.
    if (size && needed && (mode == ViewMode::Plain || mode == ViewMode::None) &&
        size->width <= kViewTextureLimit && size->height <= kViewTextureLimit) {
        const PixelSize full{size->width, size->height};
        if (const unsigned level = view_level_for(full, *needed); level > 0) {
            check();
            if (std::optional<ViewImageResult> view = streamed_view(data, picker, full, level, stop)) {
                return std::move(*view);
            }
        }
    }
    check();
    Result<RgbaImage> decoded = decode_image(data);
    if (!decoded) return Error{decoded.error()};
    check();
    const bool jpeg = guess_format(data) == ImageFormat::Jpeg;
    bytes.release();

    RgbaImage image = std::move(*decoded);
    if (image.width > kViewTextureLimit || image.height > kViewTextureLimit) {
        image = reduced_to(image, kViewTextureLimit);
    }
    ViewImage out;
    const PixelSize full{image.width, image.height};
    const unsigned level = needed ? view_level_for(full, *needed) : 0;
    if (picker) out.picker = picker_copy_of(image);
    // The plain view (and None, which shows as plain) is the image itself: moving it
    // spares a copy of up to 64 MiB per job.
    if (mode == ViewMode::Plain || mode == ViewMode::None) {
        out.view = std::move(image);
    } else {
        out.view = apply_view_mode(image, mode);
        image = RgbaImage();
    }
    // A JPEG has no alpha: its plain view is opaque and stays as it is.
    const bool opaque = jpeg && (mode == ViewMode::Plain || mode == ViewMode::None);
    if (!opaque) premultiply_alpha(out.view);
    out.full = full;
    // A view shown small is kept at the level of its chain that the screen needs.
    for (unsigned left = level; left > 0; --left) out.view = half_level(out.view);
    return with_texture_parts(std::move(out));
}

std::uint64_t view_image_bytes(const ViewImage& image) {
    std::uint64_t bytes = image.view.pixels.size();
    for (const RgbaImage& level : image.levels) bytes += level.pixels.size();
    if (image.texture_memory) bytes += texture_memory_bytes(image.view);
    if (image.picker) bytes += image.picker->pixels.size();
    return bytes;
}

ViewImageReply make_view_image_reply(ViewImageRequest request) {
    DecodeSlots::Held slot(*request.slots);
    ViewImageResult result =
        build_view_image(request.path, request.mode, &slot, request.needed, request.picker_copy, request.stop);
    slot.finish_work(result ? view_image_bytes(*result) : 0);
    return ViewImageReply{std::move(request.key), std::move(request.file), std::move(result), request.slots,
                          std::move(slot)};
}

ViewImageReply failed_view_reply(std::string key, std::string file, const JobFailure& failure) {
    std::string text = failure.out_of_memory ? "Not enough memory to open " + file : failure.what;
    return ViewImageReply{std::move(key), std::move(file), Error{std::move(text)}, nullptr, std::nullopt};
}

}  // namespace plume
