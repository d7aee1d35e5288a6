// Separable resampling shared by the area-averaging thumbnail and the filtered
// resize. Each axis gets a table of taps (the source indices and weights of every
// output index, edges clamped); rows are then streamed so that memory stays a few
// rows whatever the sizes. Images with any translucent pixel are filtered with
// premultiplied colour, so transparent pixels lend no colour to their neighbours.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/buffers.h"
#include "image/ops.h"
#include "image/parallel.h"
#include "image/px4.h"

namespace plume {
namespace {

struct Taps {
    std::vector<std::uint32_t> first;   // per output index: first source index
    std::vector<std::uint32_t> count;   // number of consecutive source indices
    std::vector<std::size_t> offset;    // into weights
    std::vector<float> weights;
    std::uint32_t max_count = 0;

    std::uint32_t last(std::size_t i) const { return first[i] + count[i] - 1; }
};

// Adds one output index from weights over source indices [lo, lo + w.size()).
// Zero weights are kept: the first and last indices must never decrease from one
// output index to the next, which the streaming passes rely on.
void push_taps(Taps& taps, std::int64_t lo, std::vector<double>& w, std::int64_t nearest) {
    double sum = 0;
    for (double v : w) sum += v;
    if (sum == 0 || !std::isfinite(sum)) {
        // No weight fell on the image (only possible with degenerate sizes).
        std::fill(w.begin(), w.end(), 0.0);
        w[std::size_t(nearest - lo)] = 1;
        sum = 1;
    }
    taps.first.push_back(std::uint32_t(lo));
    taps.count.push_back(std::uint32_t(w.size()));
    taps.offset.push_back(taps.weights.size());
    for (double v : w) taps.weights.push_back(float(v / sum));
    taps.max_count = std::max(taps.max_count, std::uint32_t(w.size()));
}

float triangle(double x) {
    x = std::fabs(x);
    return x < 1 ? float(1 - x) : 0.0f;
}

float catmull_rom(double x) {
    x = std::fabs(x);
    if (x < 1) return float(1.5 * x * x * x - 2.5 * x * x + 1);
    if (x < 2) return float(-0.5 * x * x * x + 2.5 * x * x - 4 * x + 2);
    return 0.0f;
}

Taps filter_taps(std::uint32_t in, std::uint32_t out, ResizeFilter filter) {
    Taps taps;
    const double scale = double(in) / out;
    const double widen = std::max(1.0, scale);
    const double support = (filter == ResizeFilter::Triangle ? 1.0 : 2.0) * widen;
    const std::int64_t top = std::int64_t(in) - 1;
    std::vector<double> w;
    for (std::uint32_t i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        const std::int64_t left = std::int64_t(std::floor(center - support));
        const std::int64_t right = std::int64_t(std::ceil(center + support));
        const std::int64_t lo = std::clamp<std::int64_t>(left, 0, top);
        const std::int64_t hi = std::clamp<std::int64_t>(right - 1, 0, top);
        w.assign(std::size_t(hi - lo + 1), 0.0);
        for (std::int64_t j = left; j < right; ++j) {
            const double x = (j + 0.5 - center) / widen;
            const float k = filter == ResizeFilter::Triangle ? triangle(x) : catmull_rom(x);
            w[std::size_t(std::clamp<std::int64_t>(j, 0, top) - lo)] += k;
        }
        const std::int64_t nearest = std::clamp<std::int64_t>(std::int64_t(center), 0, top);
        push_taps(taps, lo, w, std::clamp(nearest, lo, hi));
    }
    return taps;
}

// Each output index covers [i * scale, (i + 1) * scale) of the source; every source
// index weighs by how much of it lies inside.
Taps area_taps(std::uint32_t in, std::uint32_t out) {
    Taps taps;
    const double scale = double(in) / out;
    std::vector<double> w;
    for (std::uint32_t i = 0; i < out; ++i) {
        const double a = i * scale;
        const double b = i + 1 == out ? double(in) : (i + 1) * scale;
        const std::int64_t lo = std::min<std::int64_t>(std::int64_t(std::floor(a)), in - 1);
        const std::int64_t hi =
            std::clamp<std::int64_t>(std::int64_t(std::ceil(b)) - 1, lo, std::int64_t(in) - 1);
        w.assign(std::size_t(hi - lo + 1), 0.0);
        for (std::int64_t j = lo; j <= hi; ++j) {
            const double cover = std::min(b, double(j + 1)) - std::max(a, double(j));
            w[std::size_t(j - lo)] = cover > 1e-12 ? cover : 0.0;
        }
        push_taps(taps, lo, w, lo);
    }
    return taps;
}

bool has_translucency(const RgbaImage& image) {
    // Pixels as 32-bit words, ANDed a block at a time: the alpha byte of the
    // result stays 255 only while every alpha is. Workers share the blocks and
    // stop once any of them has found a translucent pixel.
    const std::uint8_t* p = image.pixels.data();
    const std::size_t n = std::size_t(image.width) * image.height;
    constexpr std::size_t kBlock = 4096;
    constexpr std::size_t kPixelsPerWorker = std::size_t(1) << 20;
    std::atomic<bool> found{false};
    parallel_ranges(n, useful_workers(n, kPixelsPerWorker, all_cores()), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !found.load(std::memory_order_relaxed); i += kBlock) {
            const std::size_t stop = std::min(end, i + kBlock);
            std::uint32_t all = 0xFFFFFFFFu;
            for (std::size_t j = i; j < stop; ++j) {
                std::uint32_t word;
                std::memcpy(&word, p + j * 4, 4);
                all &= word;
            }
            std::uint8_t bytes[4];
            std::memcpy(bytes, &all, 4);
            if (bytes[3] != 255) found.store(true, std::memory_order_relaxed);
        }
    });
    return found.load();
}

// Horizontal taps need not keep their first index in order, so zero weights at
// either end are dropped: upsampling filters always produce some.
void trim_zero_ends(Taps& taps) {
    Taps out;
    for (std::size_t i = 0; i < taps.first.size(); ++i) {
        const float* w = taps.weights.data() + taps.offset[i];
        std::uint32_t begin = 0, end = taps.count[i];
        while (end - begin > 1 && w[begin] == 0.0f) ++begin;
        while (end - begin > 1 && w[end - 1] == 0.0f) --end;
        out.first.push_back(taps.first[i] + begin);
        out.count.push_back(end - begin);
        out.offset.push_back(out.weights.size());
        out.weights.insert(out.weights.end(), w + begin, w + end);
        out.max_count = std::max(out.max_count, end - begin);
    }
    taps = std::move(out);
}

class Resampler {
public:
    // `premultiply` must be decided over the whole source, whatever rows one
    // resampler makes.
    Resampler(const RgbaImage& src, RgbaImage& dst, const Taps& tx, const Taps& ty, bool premultiply)
        : src_(src), dst_(dst), tx_(tx), ty_(ty), premultiply_(premultiply),
          line_(std::size_t(src.width) * 4) {}

    // Makes output rows [y0, y1); every row comes out the same whatever range it
    // is made in.
    void run(std::uint32_t y0, std::uint32_t y1) {
        if (ty_.max_count == 0 || y0 >= y1) return;
        // Shrinking rows: each source row is filtered once and spread into the few
        // output rows it feeds. Growing: each output row gathers its few source rows
        // from a small ring of filtered rows.
        if (src_.height > dst_.height) scatter(y0, y1); else gather(y0, y1);
    }

private:
    using F4 = px4::F4;

    const RgbaImage& src_;
    RgbaImage& dst_;
    const Taps& tx_;
    const Taps& ty_;
    bool premultiply_;
    std::vector<float> line_;  // a premultiplied source row

    std::size_t out_stride() const { return std::size_t(dst_.width) * 4; }

    // Source row y, filtered horizontally into out (dst width * 4 floats). Four
    // output pixels are summed side by side, each over its own taps in order, so
    // their chains of additions overlap without changing any of them. A row that
    // is enlarged is first turned into floats, since each of its pixels feeds
    // several outputs; a shrinking one is read as bytes, once or twice a pixel.
    void filter_row(std::uint32_t y, float* out) {
        const std::uint8_t* s = src_.at(0, y);
        float* l = line_.data();
        if (premultiply_) {
            for (std::size_t i = 0; i < src_.width; ++i) {
                const float a = s[i * 4 + 3];
                const float f = a / 255.0f;
                l[i * 4 + 0] = s[i * 4 + 0] * f;
                l[i * 4 + 1] = s[i * 4 + 1] * f;
                l[i * 4 + 2] = s[i * 4 + 2] * f;
                l[i * 4 + 3] = a;
            }
            filter_line(l, out, [](const float* p) { return px4::load(p); });
        } else if (dst_.width > src_.width) {
            const std::size_t values = std::size_t(src_.width) * 4;
            for (std::size_t i = 0; i < values; i += 4) px4::store(l + i, px4::load_u8(s + i));
            filter_line(l, out, [](const float* p) { return px4::load(p); });
        } else {
            filter_line(s, out, [](const std::uint8_t* p) { return px4::load_u8(p); });
        }
    }

    template <typename T, typename Load>
    void filter_line(const T* l, float* out, Load load) const {
        const Taps& t = tx_;
        std::uint32_t x = 0;
        for (; x + 4 <= dst_.width; x += 4) {
            const float* w[4];
            const T* p[4];
            std::uint32_t n[4];
            for (int j = 0; j < 4; ++j) {
                w[j] = t.weights.data() + t.offset[x + j];
                p[j] = l + std::size_t(t.first[x + j]) * 4;
                n[j] = t.count[x + j];
            }
            const std::uint32_t common = std::min({n[0], n[1], n[2], n[3]});
            F4 s0 = px4::zero(), s1 = px4::zero(), s2 = px4::zero(), s3 = px4::zero();
            for (std::uint32_t k = 0; k < common; ++k) {
                const std::size_t at = std::size_t(k) * 4;
                s0 = s0 + px4::splat(w[0][k]) * load(p[0] + at);
                s1 = s1 + px4::splat(w[1][k]) * load(p[1] + at);
                s2 = s2 + px4::splat(w[2][k]) * load(p[2] + at);
                s3 = s3 + px4::splat(w[3][k]) * load(p[3] + at);
            }
            F4 sums[4] = {s0, s1, s2, s3};
            for (int j = 0; j < 4; ++j) {
                for (std::uint32_t k = common; k < n[j]; ++k) {
                    sums[j] = sums[j] + px4::splat(w[j][k]) * load(p[j] + std::size_t(k) * 4);
                }
                px4::store(out + std::size_t(x + j) * 4, sums[j]);
            }
        }
        for (; x < dst_.width; ++x) {
            const float* w = t.weights.data() + t.offset[x];
            const T* p = l + std::size_t(t.first[x]) * 4;
            F4 sum = px4::zero();
            for (std::uint32_t k = 0; k < t.count[x]; ++k) sum = sum + px4::splat(w[k]) * load(p + std::size_t(k) * 4);
            px4::store(out + std::size_t(x) * 4, sum);
        }
    }

    static std::uint8_t to_byte(float v) {
        return v > 0 ? (v < 255 ? std::uint8_t(v + 0.5f) : std::uint8_t(255)) : std::uint8_t(0);
    }

    // One premultiplied pixel back to straight alpha.
    static void store_unpremultiplied(std::uint8_t* d, const float* acc) {
        const float a = std::clamp(acc[3], 0.0f, 255.0f);
        const std::uint8_t ab = to_byte(a);
        d[3] = ab;
        if (ab == 0) {
            d[0] = d[1] = d[2] = 0;
            return;
        }
        const float unmul = 255.0f / a;
        d[0] = to_byte(acc[0] * unmul);
        d[1] = to_byte(acc[1] * unmul);
        d[2] = to_byte(acc[2] * unmul);
    }

    void store_row(const float* acc, std::uint32_t y) {
        std::uint8_t* d = dst_.at(0, y);
        std::uint32_t x = 0;
        if (!premultiply_) {
            for (; x + 4 <= dst_.width; x += 4, acc += 16, d += 16) {
                px4::store4_u8(d, px4::load(acc), px4::load(acc + 4), px4::load(acc + 8), px4::load(acc + 12));
            }
        }
        for (; x < dst_.width; ++x, acc += 4, d += 4) {
            if (premultiply_) store_unpremultiplied(d, acc); else px4::store_u8(d, px4::load(acc));
        }
    }

    void gather(std::uint32_t y0, std::uint32_t y1) {
        const std::uint32_t ring = ty_.max_count;
        const std::size_t stride = out_stride();
        std::vector<float> rows = new_float_buffer(std::size_t(ring) * stride);
        std::vector<std::uint32_t> held(ring, UINT32_MAX);
        std::vector<const float*> taps;
        std::vector<float> weights;
        for (std::uint32_t y = y0; y < y1; ++y) {
            taps.clear();
            weights.clear();
            const float* w = ty_.weights.data() + ty_.offset[y];
            for (std::uint32_t k = 0; k < ty_.count[y]; ++k) {
                if (w[k] == 0.0f) continue;
                const std::uint32_t r = ty_.first[y] + k;
                float* row = rows.data() + std::size_t(r % ring) * stride;
                if (held[r % ring] != r) {
                    filter_row(r, row);
                    held[r % ring] = r;
                }
                taps.push_back(row);
                weights.push_back(w[k]);
            }
            // Sum and store in one pass over the row.
            std::uint8_t* d = dst_.at(0, y);
            if (premultiply_) {
                for (std::uint32_t x = 0; x < dst_.width; ++x, d += 4) {
                    float v[4];
                    px4::store(v, weighted_sum(taps, weights, std::size_t(x) * 4));
                    store_unpremultiplied(d, v);
                }
            } else if (taps.size() == 2) {
                blend_rows<2>(taps.data(), weights.data(), d);
            } else if (taps.size() == 1) {
                blend_rows<1>(taps.data(), weights.data(), d);
            } else {
                for (std::uint32_t x = 0; x < dst_.width; ++x, d += 4) {
                    px4::store_u8(d, weighted_sum(taps, weights, std::size_t(x) * 4));
                }
            }
        }
    }

    static F4 weighted_sum(const std::vector<const float*>& taps, const std::vector<float>& weights,
                           std::size_t at) {
        F4 sum = px4::zero();
        for (std::size_t k = 0; k < taps.size(); ++k) {
            sum = sum + px4::splat(weights[k]) * px4::load(taps[k] + at);
        }
        return sum;
    }

    // The common growing case, with the tap count fixed: four pixels a step.
    template <int K>
    void blend_rows(const float* const* rows, const float* weights, std::uint8_t* d) {
        F4 w[K];
        for (int k = 0; k < K; ++k) w[k] = px4::splat(weights[k]);
        auto pixel = [&](std::size_t at) {
            F4 sum = w[0] * px4::load(rows[0] + at);
            for (int k = 1; k < K; ++k) sum = sum + w[k] * px4::load(rows[k] + at);
            return sum;
        };
        std::uint32_t x = 0;
        for (; x + 4 <= dst_.width; x += 4, d += 16) {
            const std::size_t at = std::size_t(x) * 4;
            px4::store4_u8(d, pixel(at), pixel(at + 4), pixel(at + 8), pixel(at + 12));
        }
        for (; x < dst_.width; ++x, d += 4) px4::store_u8(d, pixel(std::size_t(x) * 4));
    }

    void scatter(std::uint32_t y0, std::uint32_t y1) {
        const std::size_t stride = out_stride();
        // The most output rows any one source row feeds, so open rows fit a ring.
        std::vector<std::int32_t> diff(std::size_t(src_.height) + 1, 0);
        for (std::uint32_t y = 0; y < dst_.height; ++y) {
            ++diff[ty_.first[y]];
            --diff[std::size_t(ty_.last(y)) + 1];
        }
        std::uint32_t ring = 1;
        std::int32_t open = 0;
        for (std::uint32_t r = 0; r < src_.height; ++r) {
            open += diff[r];
            ring = std::max(ring, std::uint32_t(std::max(open, 0)));
        }
        std::vector<float> sums = new_float_buffer(std::size_t(ring) * stride);
        std::vector<float> filtered(stride);
        std::uint32_t done = y0;  // output rows before this one are stored
        for (std::uint32_t r = ty_.first[y0]; r < src_.height && done < y1; ++r) {
            if (ty_.first[done] > r) continue;  // no open output row uses this row
            filter_row(r, filtered.data());
            for (std::uint32_t y = done; y < y1 && ty_.first[y] <= r; ++y) {
                if (r > ty_.last(y)) continue;
                float* sum = sums.data() + std::size_t(y % ring) * stride;
                if (r == ty_.first[y]) std::fill(sum, sum + stride, 0.0f);
                const float wk = ty_.weights[ty_.offset[y] + (r - ty_.first[y])];
                if (wk == 0.0f) continue;
                const float* f = filtered.data();
                for (std::size_t i = 0; i < stride; ++i) sum[i] += wk * f[i];
            }
            while (done < y1 && ty_.last(done) <= r) {
                store_row(sums.data() + std::size_t(done % ring) * stride, done);
                ++done;
            }
        }
    }
};

// Output rows a worker should make at least, so a thread pays for itself.
constexpr std::size_t kRowsPerWorker = 8;

RgbaImage resample(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                   const Taps& tx, const Taps& ty, unsigned workers) {
    RgbaImage out = new_rgba_image(width, height);
    const bool premultiply = has_translucency(image);
    parallel_ranges(height, useful_workers(height, kRowsPerWorker, workers), [&](std::size_t y0, std::size_t y1) {
        Resampler(image, out, tx, ty, premultiply).run(std::uint32_t(y0), std::uint32_t(y1));
    });
    return out;
}

}  // namespace

RgbaImage thumbnail(const RgbaImage& image, std::uint32_t width, std::uint32_t height, unsigned workers) {
    if (width == image.width && height == image.height) return copy_rgba_image(image);
    if (image.empty() || width == 0 || height == 0) return RgbaImage(width, height);
    Taps tx = area_taps(image.width, width);
    trim_zero_ends(tx);
    return resample(image, width, height, tx, area_taps(image.height, height), workers);
}

RgbaImage resize_exact(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                       ResizeFilter filter, unsigned workers) {
    if (width == image.width && height == image.height) return copy_rgba_image(image);
    if (image.empty() || width == 0 || height == 0) return RgbaImage(width, height);
    Taps tx = filter_taps(image.width, width, filter);
    trim_zero_ends(tx);
    return resample(image, width, height, tx, filter_taps(image.height, height, filter), workers);
}

}  // namespace plume
