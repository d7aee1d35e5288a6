#include "filters/study_views.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "filters/color.h"
#include "image/buffers.h"
#include "image/ops.h"

namespace plume {
namespace {

// The tone of a luminance straight from the definition.
int tone_of_luminance(float y, int tones) {
    const float q = lightness_from_luminance(y) / 100.0f * float(tones);
    if (!(q > 0.0f)) return 0;  // negative or NaN
    if (q >= float(tones - 1)) return tones - 1;
    return int(q);
}

// Tone boundaries as luminances: thresholds[k - 1] is the smallest float Y whose
// tone is at least k. The tone only grows with Y, so comparing a pixel's Y with
// these gives exactly tone_of_luminance without a cube root per pixel. Found by
// bisection over the bit patterns of non-negative floats, which sort like their
// values.
std::vector<float> tone_thresholds(int tones) {
    std::vector<float> thresholds;
    for (int k = 1; k < tones; ++k) {
        std::uint32_t lo = 0, hi = std::bit_cast<std::uint32_t>(2.0f);
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (tone_of_luminance(std::bit_cast<float>(mid), tones) >= k) hi = mid; else lo = mid + 1;
        }
        thresholds.push_back(std::bit_cast<float>(lo));
    }
    return thresholds;
}

// Saturation bytes by (largest, smallest) channel byte, computed as the view
// defines them on the encoded fractions.
const std::vector<std::uint8_t>& saturation_table() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(256 * 256, 0);
        for (int mx = 1; mx < 256; ++mx) {
            for (int mn = 0; mn <= mx; ++mn) {
                const float hi = float(mx) / 255.0f, lo = float(mn) / 255.0f;
                t[std::size_t(mx) * 256 + std::size_t(mn)] = float_to_byte((hi - lo) / hi * 255.0f);
            }
        }
        return t;
    }();
    return table;
}

// IEEE-754 total order as a signed integer key.
std::int32_t total_order_key(float v) {
    const std::int32_t bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? std::int32_t(bits ^ 0x7FFFFFFF) : bits;
}

bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

constexpr float kMinNormaliser = 0.00001f;

// Pixels (or plane values) a worker should get at least, so a thread pays for itself.
constexpr std::size_t kValuesPerWorker = 16384;

unsigned pixel_workers(std::size_t n, unsigned workers) { return useful_workers(n, kValuesPerWorker, workers); }

// Sortable unsigned form of the total-order key: unsigned comparison of these is
// the total order of the floats.
std::uint32_t radix_key(float v) { return std::uint32_t(total_order_key(v)) ^ 0x80000000u; }

struct RampStop {
    float r, g, b;
};
constexpr RampStop kRamp[5] = {
    {0, 0, 4}, {87, 16, 110}, {188, 55, 84}, {249, 142, 9}, {252, 255, 164},
};

// The image itself when it is small enough, else its area-averaged reduction.
struct WorkCopy {
    RgbaImage reduced;
    const RgbaImage* image = nullptr;
    bool was_reduced = false;

    WorkCopy(const RgbaImage& source, unsigned workers) {
        const ImageSize size = work_copy_size(source.width, source.height);
        if (size.width == source.width && size.height == source.height) {
            image = &source;
        } else {
            reduced = thumbnail(source, size.width, size.height, workers);
            image = &reduced;
            was_reduced = true;
        }
    }
    std::uint32_t longer_side() const { return std::max(image->width, image->height); }

    RgbaImage enlarge(RgbaImage view, const RgbaImage& source, unsigned workers) const {
        if (!was_reduced) return view;
        return resize_exact(view, source.width, source.height, ResizeFilter::Triangle, workers);
    }
};

}  // namespace

std::vector<std::uint8_t> value_tone_bytes(int tones) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < tones; ++i) {
        const float l = 87.0f * float(i) / float(tones - 1) + 8.0f;
        bytes.push_back(linear_to_srgb_byte(luminance_from_lightness(l)));
    }
    return bytes;
}

void posterize_value_tones(RgbaImage& image, int tones) {
    if (tones < 2) return;
    const std::vector<std::uint8_t> bytes = value_tone_bytes(tones);
    const std::vector<float> thresholds = tone_thresholds(tones);
    const auto& lin = srgb_to_linear_table();
    std::uint8_t* p = image.pixels.data();
    const std::size_t n = std::size_t(image.width) * image.height;
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        const float y = relative_luminance(lin[p[0]], lin[p[1]], lin[p[2]]);
        std::size_t tone = 0;
        for (float t : thresholds) tone += y >= t ? 1 : 0;
        p[0] = p[1] = p[2] = bytes[tone];
    }
}

void saturation_map(RgbaImage& image) {
    const std::vector<std::uint8_t>& table = saturation_table();
    std::uint8_t* p = image.pixels.data();
    const std::size_t n = std::size_t(image.width) * image.height;
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        const std::uint8_t mx = std::max({p[0], p[1], p[2]});
        const std::uint8_t mn = std::min({p[0], p[1], p[2]});
        p[0] = p[1] = p[2] = table[std::size_t(mx) * 256 + mn];
    }
}

std::vector<float> lightness_plane(const RgbaImage& image, unsigned workers) {
    const std::size_t n = std::size_t(image.width) * image.height;
    std::vector<float> plane(n);
    const std::uint8_t* pixels = image.pixels.data();
    float* out = plane.data();
    parallel_ranges(n, pixel_workers(n, workers), [&](std::size_t begin, std::size_t end) {
        // The cube root dominates, and neighbouring pixels often share a colour:
        // a small table of recent colours saves most of them. Each entry holds the
        // colour (bit 24 marks it filled) and the value computed for it.
        constexpr std::size_t kSlots = 4096;
        std::vector<std::uint32_t> keys(kSlots, 0);
        std::vector<float> values(kSlots);
        const std::uint8_t* p = pixels + begin * 4;
        for (std::size_t i = begin; i < end; ++i, p += 4) {
            const std::uint32_t key = (1u << 24) | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            const std::size_t slot = ((key * 0x9E3779B1u) >> 20) & (kSlots - 1);
            if (keys[slot] != key) {
                keys[slot] = key;
                values[slot] = lightness_of_rgb(p[0], p[1], p[2]) / 100.0f;
            }
            out[i] = values[slot];
        }
    });
    return plane;
}

std::vector<float> abs_difference_plane(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::fabs(a[i] - b[i]);
    return out;
}

void sort_f32_ascending(std::vector<float>& values) {
    std::stable_sort(values.begin(), values.end(), total_less);
}

float detail_normaliser(std::span<const float> plane, unsigned workers) {
    if (plane.empty()) return kMinNormaliser;
    const std::size_t n = plane.size();
    const std::size_t index = std::size_t(float(n) * 0.98f);
    // Only the one element matters, so a selection gives the value a full sort
    // would put there, in linear time: count the values by the top 16 bits of
    // their total-order key, find the bucket holding the index, and select within
    // that bucket alone. Values with equal keys have equal bits, so the value
    // found is the one the sort puts there.
    constexpr std::size_t kBuckets = 1 << 16;
    const unsigned parts = pixel_workers(n, workers);
    std::vector<std::vector<std::uint32_t>> counts(parts);
    const float* values = plane.data();
    parallel_ranges(parts, parts, [&](std::size_t first, std::size_t last) {
        for (std::size_t part = first; part < last; ++part) {
            std::vector<std::uint32_t>& c = counts[part];
            c.assign(kBuckets, 0);
            for (std::size_t i = n * part / parts, end = n * (part + 1) / parts; i < end; ++i) {
                ++c[radix_key(values[i]) >> 16];
            }
        }
    });
    std::size_t below = 0, bucket = 0;
    for (;; ++bucket) {
        std::size_t in_bucket = 0;
        for (const auto& c : counts) in_bucket += c[bucket];
        if (below + in_bucket > index) break;
        below += in_bucket;
    }
    std::vector<float> candidates;
    for (std::size_t i = 0; i < n; ++i) {
        if ((radix_key(values[i]) >> 16) == bucket) candidates.push_back(values[i]);
    }
    const auto nth = candidates.begin() + std::ptrdiff_t(index - below);
    std::nth_element(candidates.begin(), nth, candidates.end(), total_less);
    const float v = *nth;
    return v < kMinNormaliser ? kMinNormaliser : v;
}

std::array<std::uint8_t, 3> detail_ramp_color(float t) {
    t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
    const float x = 4.0f * t;
    const int s = std::min(int(x), 3);
    const float f = x - float(s);
    const RampStop& a = kRamp[s];
    const RampStop& b = kRamp[s + 1];
    return {float_to_byte(a.r + (b.r - a.r) * f), float_to_byte(a.g + (b.g - a.g) * f),
            float_to_byte(a.b + (b.b - a.b) * f)};
}

RgbaImage colorize_detail_plane(const std::vector<float>& plane, float normaliser,
                                const RgbaImage& image, unsigned workers) {
    RgbaImage out = new_rgba_image(image.width, image.height);
    const std::size_t n = std::min(plane.size(), std::size_t(image.width) * image.height);
    std::uint8_t* o = out.pixels.data();
    const std::uint8_t* in = image.pixels.data();
    const float* values = plane.data();
    parallel_ranges(n, pixel_workers(n, workers), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const auto c = detail_ramp_color(values[i] / normaliser);
            std::uint8_t* p = o + i * 4;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = in[i * 4 + 3];
        }
    });
    return out;
}

ImageSize work_copy_size(std::uint32_t width, std::uint32_t height) {
    if (std::max(width, height) <= 1024 || width == 0 || height == 0) return {width, height};
    const double ratio = std::min(1024.0 / width, 1024.0 / height);
    const auto side = [&](std::uint32_t v) {
        return std::max<std::uint32_t>(1, std::uint32_t(std::round(v * ratio)));
    };
    return {side(width), side(height)};
}

RgbaImage detail_view(const RgbaImage& image, unsigned workers) {
    if (image.empty()) return RgbaImage(image.width, image.height);
    const WorkCopy work(image, workers);
    const RgbaImage& w = *work.image;
    const float m = float(work.longer_side());
    const std::vector<float> lightness = lightness_plane(w, workers);
    std::vector<float> blurred = lightness;
    blur_plane(blurred, w.width, w.height, std::max(0.004f * m, 1.0f), workers);
    std::vector<float> detail = abs_difference_plane(lightness, blurred);
    blur_plane(detail, w.width, w.height, std::max(0.012f * m, 1.0f), workers);
    const float normaliser = detail_normaliser(detail, workers);
    return work.enlarge(colorize_detail_plane(detail, normaliser, w, workers), image, workers);
}

RgbaImage squint_view(const RgbaImage& image, unsigned workers) {
    if (image.empty()) return RgbaImage(image.width, image.height);
    const WorkCopy work(image, workers);
    return work.enlarge(blur(*work.image, 0.02f * float(work.longer_side()), workers), image, workers);
}

}  // namespace plume
