// Gaussian blur approximated by three extended box passes per axis (Gwosdek et al.,
// "Theoretical foundations of Gaussian convolution by extended box filtering"): each
// pass is a box of 2r + 1 taps plus one tap of weight alpha at each end, sized so
// the three passes add up to exactly the requested variance. Running sums make
// every pass O(1) per pixel whatever the radius. Edges repeat the border pixel.
// Sums are kept in doubles, so a flat image stays flat.
//
// Rows are independent in the first half and columns in the second, so workers
// share them; every value goes through the same operations in the same order
// whatever the split.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "image/buffers.h"
#include "image/ops.h"
#include "image/parallel.h"

namespace plume {
namespace {

struct BoxPass {
    std::int64_t radius = 0;
    double alpha = 0;   // weight of the two taps at radius + 1
    double scale = 1;   // 1 / (2 radius + 1 + 2 alpha)
};

constexpr int kPasses = 3;
// Far beyond any image side, small enough for the index arithmetic.
constexpr std::int64_t kMaxRadius = std::int64_t(1) << 30;

std::array<BoxPass, kPasses> box_passes(double sigma) {
    const double v = sigma * sigma / kPasses;  // variance of each pass
    const double ideal = std::floor((std::sqrt(12 * v + 1) - 1) / 2);
    std::int64_t r = std::int64_t(std::clamp(ideal, 0.0, double(kMaxRadius)));
    while (r < kMaxRadius && double(r + 1) * double(r + 2) / 3 <= v) ++r;
    while (r > 0 && double(r) * double(r + 1) / 3 > v) --r;
    const double plain = double(r) * double(r + 1) / 3;
    const double edge = double(r + 1) * double(r + 1) - v;
    double alpha = edge > 0 ? (2 * r + 1) * (v - plain) / (2 * edge) : 0;
    alpha = std::clamp(alpha, 0.0, 1.0);
    BoxPass pass{r, alpha, 1 / (2 * double(r) + 1 + 2 * alpha)};
    return {pass, pass, pass};
}

bool blurs(float sigma) { return std::isfinite(sigma) && sigma > 0; }

// The passes are written once and built twice: for every x86-64 and for
// processors with AVX2, whose wider registers take four doubles at a time. Both
// do the same operations on every value (AVX2 brings no fused multiply-add), so
// they give the same bits; the wider one is chosen when the processor has it.
#define PLUME_BLUR_INLINE [[gnu::always_inline]] inline
#if defined(__x86_64__) || defined(__i386__)
#define PLUME_BLUR_AVX2 1
#endif

PLUME_BLUR_INLINE std::int64_t clamp_index(std::int64_t i, std::int64_t n) {
    return std::clamp<std::int64_t>(i, 0, n - 1);
}

// One pass along a line of n samples of C interleaved values, src to dst. `pad`
// is scratch: the line with radius + 1 copies of each end sample on either side,
// so the running sum needs no bounds checks.
template <int C>
PLUME_BLUR_INLINE void box_line(const float* src, float* dst, std::int64_t n, const BoxPass& p, std::vector<float>& pad) {
    const std::int64_t r = p.radius;
    if (r >= n) {
        // Every window holds the whole line and copies of both ends.
        for (int c = 0; c < C; ++c) {
            const double first = src[c], last = src[(n - 1) * C + c];
            double total = 0;
            for (std::int64_t i = 0; i < n; ++i) total += src[i * C + c];
            for (std::int64_t i = 0; i < n; ++i) {
                const double sum = total + double(r - i) * first + double(r - (n - 1 - i)) * last;
                dst[i * C + c] = float((sum + p.alpha * (first + last)) * p.scale);
            }
        }
        return;
    }
    const std::int64_t margin = r + 1;
    pad.resize(std::size_t(n + 2 * margin) * C);
    float* q = pad.data();
    for (std::int64_t i = 0; i < margin; ++i) {
        for (int c = 0; c < C; ++c) {
            q[i * C + c] = src[c];
            q[(margin + n + i) * C + c] = src[(n - 1) * C + c];
        }
    }
    std::copy(src, src + n * C, q + margin * C);
    const float* centre = q + margin * C;  // centre[i * C] is sample i, for i in [-margin, n + margin)
    double sum[C];
    for (int c = 0; c < C; ++c) {
        sum[c] = 0;
        for (std::int64_t j = -r; j <= r; ++j) sum[c] += centre[j * C + c];
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const float* before = centre + (i - r - 1) * C;
        const float* after = centre + (i + r + 1) * C;
        const float* leaving = centre + (i - r) * C;
        for (int c = 0; c < C; ++c) {
            const double ends = p.alpha * (double(before[c]) + double(after[c]));
            dst[i * C + c] = float((sum[c] + ends) * p.scale);
            sum[c] += double(after[c]) - double(leaving[c]);
        }
    }
}

// Rows or columns a worker should get at least, so a thread pays for itself.
constexpr std::size_t kLinesPerWorker = 16;

// The three passes along G rows at once: their samples are interleaved, so the
// running sums of the G rows advance side by side in one register while each
// goes through exactly the operations it would alone.
template <int C, int G>
PLUME_BLUR_INLINE void blur_row_group(float* first_row, std::size_t stride, std::int64_t width,
                                      const std::array<BoxPass, kPasses>& passes, std::vector<float>& a,
                                      std::vector<float>& b, std::vector<float>& pad) {
    const std::size_t values = std::size_t(width) * C * G;
    a.resize(values);
    b.resize(values);
    for (int g = 0; g < G; ++g) {
        const float* row = first_row + std::size_t(g) * stride;
        for (std::int64_t i = 0; i < width; ++i) {
            for (int c = 0; c < C; ++c) a[(std::size_t(i) * G + g) * C + c] = row[i * C + c];
        }
    }
    for (int k = 0; k < kPasses; ++k) {
        box_line<C * G>(a.data(), b.data(), width, passes[k], pad);
        std::swap(a, b);
    }
    for (int g = 0; g < G; ++g) {
        float* row = first_row + std::size_t(g) * stride;
        for (std::int64_t i = 0; i < width; ++i) {
            for (int c = 0; c < C; ++c) row[i * C + c] = a[(std::size_t(i) * G + g) * C + c];
        }
    }
}

// Rows [y0, y1), eight values side by side: eight rows of one channel or two of
// four.
template <int C>
PLUME_BLUR_INLINE void blur_rows_of(float* data, std::int64_t width, const std::array<BoxPass, kPasses>& passes,
                                    std::size_t y0, std::size_t y1) {
    constexpr int G = 8 / C;
    const std::size_t stride = std::size_t(width) * C;
    std::vector<float> a, b, pad;
    std::size_t y = y0;
    for (; y + G <= y1; y += G) blur_row_group<C, G>(data + y * stride, stride, width, passes, a, b, pad);
    for (; y < y1; ++y) blur_row_group<C, 1>(data + y * stride, stride, width, passes, a, b, pad);
}

// The three passes along rows [y0, y1) of a width x height buffer, in place.
PLUME_BLUR_INLINE void blur_rows_body(float* data, std::int64_t width, int channels,
                                      const std::array<BoxPass, kPasses>& passes, std::size_t y0, std::size_t y1) {
    if (channels == 4) blur_rows_of<4>(data, width, passes, y0, y1);
    else blur_rows_of<1>(data, width, passes, y0, y1);
}

// The three passes along columns for the values [i0, i1) of every row, from data
// to scratch and back; with an odd number of passes the result is in scratch.
PLUME_BLUR_INLINE void blur_columns_body(float* data, float* scratch, std::int64_t width, std::int64_t height,
                                         int channels, const std::array<BoxPass, kPasses>& passes, std::size_t i0,
                                         std::size_t i1) {
    const std::size_t stride = std::size_t(width) * channels;
    const std::size_t n = i1 - i0;
    // Along columns, a whole row (of this slice) at a time so memory is read in order.
    std::vector<double> sum(n);
    float* src = data;
    float* dst = scratch;
    for (int k = 0; k < kPasses; ++k) {
        const BoxPass& p = passes[k];
        const std::int64_t r = p.radius;
#define row(y) (src + std::size_t(clamp_index((y), height)) * stride + i0)
        const float* first = row(0);
        for (std::size_t i = 0; i < n; ++i) sum[i] = double(r) * first[i];
        for (std::int64_t j = 0; j <= std::min(r, height - 1); ++j) {
            const float* s = row(j);
            for (std::size_t i = 0; i < n; ++i) sum[i] += s[i];
        }
        if (r > height - 1) {
            const float* last = row(height - 1);
            const double extra = double(r - (height - 1));
            for (std::size_t i = 0; i < n; ++i) sum[i] += extra * last[i];
        }
        const double alpha = p.alpha, scale = p.scale;
        for (std::int64_t y = 0; y < height; ++y) {
            float* __restrict out = dst + std::size_t(y) * stride + i0;
            const float* __restrict before = row(y - r - 1);
            const float* __restrict after = row(y + r + 1);
            const float* __restrict leaving = row(y - r);
            double* __restrict s = sum.data();
            for (std::size_t i = 0; i < n; ++i) {
                const double ends = alpha * (double(before[i]) + double(after[i]));
                out[i] = float((s[i] + ends) * scale);
                s[i] += double(after[i]) - double(leaving[i]);
            }
        }
#undef row
        std::swap(src, dst);
    }
}

void blur_rows_plain(float* data, std::int64_t width, int channels, const std::array<BoxPass, kPasses>& passes,
                     std::size_t y0, std::size_t y1) {
    blur_rows_body(data, width, channels, passes, y0, y1);
}

void blur_columns_plain(float* data, float* scratch, std::int64_t width, std::int64_t height, int channels,
                        const std::array<BoxPass, kPasses>& passes, std::size_t i0, std::size_t i1) {
    blur_columns_body(data, scratch, width, height, channels, passes, i0, i1);
}

#if PLUME_BLUR_AVX2
__attribute__((target("avx2"))) void blur_rows_avx2(float* data, std::int64_t width, int channels,
                                                    const std::array<BoxPass, kPasses>& passes, std::size_t y0,
                                                    std::size_t y1) {
    blur_rows_body(data, width, channels, passes, y0, y1);
}

__attribute__((target("avx2"))) void blur_columns_avx2(float* data, float* scratch, std::int64_t width,
                                                       std::int64_t height, int channels,
                                                       const std::array<BoxPass, kPasses>& passes, std::size_t i0,
                                                       std::size_t i1) {
    blur_columns_body(data, scratch, width, height, channels, passes, i0, i1);
}
#endif

bool wide_registers() {
#if PLUME_BLUR_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void blur_rows(float* data, std::int64_t width, int channels, const std::array<BoxPass, kPasses>& passes,
               std::size_t y0, std::size_t y1) {
#if PLUME_BLUR_AVX2
    if (wide_registers()) return blur_rows_avx2(data, width, channels, passes, y0, y1);
#endif
    blur_rows_plain(data, width, channels, passes, y0, y1);
}

void blur_columns(float* data, float* scratch, std::int64_t width, std::int64_t height, int channels,
                  const std::array<BoxPass, kPasses>& passes, std::size_t i0, std::size_t i1) {
#if PLUME_BLUR_AVX2
    if (wide_registers()) return blur_columns_avx2(data, scratch, width, height, channels, passes, i0, i1);
#endif
    blur_columns_plain(data, scratch, width, height, channels, passes, i0, i1);
}

// The passes over a width x height buffer of `channels` interleaved floats.
// `scratch` has the same size; the result ends up in one of the two, returned.
float* blur_buffer(float* data, float* scratch, std::int64_t width, std::int64_t height,
                   int channels, float sigma, unsigned workers) {
    const auto passes = box_passes(sigma);
    const std::size_t stride = std::size_t(width) * channels;
    parallel_ranges(std::size_t(height), useful_workers(std::size_t(height), kLinesPerWorker, workers),
                    [&](std::size_t y0, std::size_t y1) { blur_rows(data, width, channels, passes, y0, y1); });
    // Column slices start on whole groups of 16 values, so that workers never
    // write next to each other within a cache line.
    const std::size_t groups = (stride + 15) / 16;
    parallel_ranges(groups, useful_workers(groups, kLinesPerWorker / 4 + 1, workers), [&](std::size_t g0, std::size_t g1) {
        blur_columns(data, scratch, width, height, channels, passes, g0 * 16, std::min(stride, g1 * 16));
    });
    return kPasses % 2 == 1 ? scratch : data;
}

}  // namespace

void blur_plane(std::vector<float>& plane, std::uint32_t width, std::uint32_t height, float sigma,
                unsigned workers) {
    if (plane.size() != std::size_t(width) * height || !blurs(sigma) || plane.empty()) return;
    ScratchFloats scratch(plane.size());
    const float* result = blur_buffer(plane.data(), scratch.get(), width, height, 1, sigma, workers);
    if (result != plane.data()) std::copy(result, result + plane.size(), plane.data());
}

RgbaImage blur(const RgbaImage& image, float sigma, unsigned workers) {
    if (!blurs(sigma) || image.empty()) return copy_rgba_image(image);
    const std::size_t n = image.pixels.size();
    const std::size_t row = std::size_t(image.width) * 4;
    const unsigned row_workers = useful_workers(image.height, kLinesPerWorker, workers);
    ScratchFloats data(n), scratch(n);
    const std::uint8_t* in = image.pixels.data();
    float* d = data.get();
    parallel_ranges(image.height, row_workers, [&](std::size_t y0, std::size_t y1) {
        for (std::size_t i = y0 * row; i < y1 * row; ++i) d[i] = float(in[i]);
    });
    const float* result = blur_buffer(data.get(), scratch.get(), image.width, image.height, 4, sigma, workers);
    RgbaImage out = new_rgba_image(image.width, image.height);
    std::uint8_t* o = out.pixels.data();
    parallel_ranges(image.height, row_workers, [&](std::size_t y0, std::size_t y1) {
        for (std::size_t i = y0 * row; i < y1 * row; ++i) {
            const float v = std::clamp(result[i], 0.0f, 255.0f);
            o[i] = std::uint8_t(v + 0.5f);
        }
    });
    return out;
}

}  // namespace plume
