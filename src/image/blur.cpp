// Gaussian blur approximated by three extended box passes per axis (Gwosdek et al.,
// "Theoretical foundations of Gaussian convolution by extended box filtering"): each
// pass is a box of 2r + 1 taps plus one tap of weight alpha at each end, sized so
// the three passes add up to exactly the requested variance. Running sums make
// every pass O(1) per pixel whatever the radius. Edges repeat the border pixel.
// Sums are kept in doubles, so a flat image stays flat.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "image/buffers.h"
#include "image/ops.h"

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

std::int64_t clamp_index(std::int64_t i, std::int64_t n) { return std::clamp<std::int64_t>(i, 0, n - 1); }

// One pass along a line of n samples of C interleaved values, src to dst. `pad`
// is scratch: the line with radius + 1 copies of each end sample on either side,
// so the running sum needs no bounds checks.
template <int C>
void box_line(const float* src, float* dst, std::int64_t n, const BoxPass& p, std::vector<float>& pad) {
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

// The passes over a width x height buffer of `channels` interleaved floats.
// `scratch` has the same size; the result ends up in one of the two, returned.
float* blur_buffer(float* data, float* scratch, std::int64_t width, std::int64_t height,
                   int channels, float sigma) {
    const auto passes = box_passes(sigma);
    const std::size_t stride = std::size_t(width) * channels;

    // Along rows: the row goes back and forth between two line buffers.
    std::vector<float> a(stride), b(stride), pad;
    for (std::int64_t y = 0; y < height; ++y) {
        float* row = data + std::size_t(y) * stride;
        std::copy(row, row + stride, a.begin());
        for (int k = 0; k < kPasses; ++k) {
            if (channels == 4) box_line<4>(a.data(), b.data(), width, passes[k], pad);
            else box_line<1>(a.data(), b.data(), width, passes[k], pad);
            std::swap(a, b);
        }
        std::copy(a.begin(), a.end(), row);
    }

    // Along columns, a whole row at a time so memory is read in order.
    std::vector<double> sum(stride);
    float* src = data;
    float* dst = scratch;
    for (int k = 0; k < kPasses; ++k) {
        const BoxPass& p = passes[k];
        const std::int64_t r = p.radius;
        auto row = [&](std::int64_t y) { return src + std::size_t(clamp_index(y, height)) * stride; };
        const float* first = row(0);
        for (std::size_t i = 0; i < stride; ++i) sum[i] = double(r) * first[i];
        for (std::int64_t j = 0; j <= std::min(r, height - 1); ++j) {
            const float* s = row(j);
            for (std::size_t i = 0; i < stride; ++i) sum[i] += s[i];
        }
        if (r > height - 1) {
            const float* last = row(height - 1);
            const double extra = double(r - (height - 1));
            for (std::size_t i = 0; i < stride; ++i) sum[i] += extra * last[i];
        }
        for (std::int64_t y = 0; y < height; ++y) {
            float* out = dst + std::size_t(y) * stride;
            const float* before = row(y - r - 1);
            const float* after = row(y + r + 1);
            const float* leaving = row(y - r);
            for (std::size_t i = 0; i < stride; ++i) {
                const double ends = p.alpha * (double(before[i]) + double(after[i]));
                out[i] = float((sum[i] + ends) * p.scale);
                sum[i] += double(after[i]) - double(leaving[i]);
            }
        }
        std::swap(src, dst);
    }
    return src;
}

}  // namespace

void blur_plane(std::vector<float>& plane, std::uint32_t width, std::uint32_t height, float sigma) {
    if (plane.size() != std::size_t(width) * height || !blurs(sigma) || plane.empty()) return;
    ScratchFloats scratch(plane.size());
    const float* result = blur_buffer(plane.data(), scratch.get(), width, height, 1, sigma);
    if (result != plane.data()) std::copy(result, result + plane.size(), plane.data());
}

RgbaImage blur(const RgbaImage& image, float sigma) {
    if (!blurs(sigma) || image.empty()) return copy_rgba_image(image);
    const std::size_t n = image.pixels.size();
    ScratchFloats data(n), scratch(n);
    std::copy(image.pixels.begin(), image.pixels.end(), data.get());
    const float* result = blur_buffer(data.get(), scratch.get(), image.width, image.height, 4, sigma);
    RgbaImage out = new_rgba_image(image.width, image.height);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = std::clamp(result[i], 0.0f, 255.0f);
        out.pixels[i] = std::uint8_t(v + 0.5f);
    }
    return out;
}

}  // namespace plume
