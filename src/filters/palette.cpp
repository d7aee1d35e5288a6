#include "filters/palette.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLUME_PALETTE_AVX2 1
#endif

#include "filters/color.h"
#include "image/ops.h"

namespace plume {

namespace {

constexpr int kMaxIterations = 20;
constexpr float kSeedStopDistance = 1.0f;   // squared distance
constexpr float kConvergedMovement = 0.25f;  // squared distance

struct Sample {
    float r, g, b;
};

// Four lanes of single-precision floats (or of 32-bit integers), for the
// nearest-centre search that dominates the cost of a palette. Every lane goes
// through exactly the scalar operations in IEEE single precision, so the wide loop
// gives the same bits as a plain one would. Processors with AVX2 take eight lanes
// at once (multiplies and adds stay separate: no fused multiply-add, which would
// round differently).
constexpr std::size_t kLanes = 4;
typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
typedef std::int32_t Ints __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
// Samples are padded to whole groups of the wider lanes.
constexpr std::size_t kPadding = 8;

// The samples channel by channel, padded with zeros to whole groups of lanes; the
// padding is never counted.
struct Samples {
    std::vector<float> r, g, b;
    std::size_t count = 0;
    std::size_t size() const { return count; }
    std::size_t padded() const { return r.size(); }
    Sample operator[](std::size_t i) const { return {r[i], g[i], b[i]}; }
};

// Always summed as (dr² + dg²) + db²: the palette must come out bit for bit the
// same wherever it is computed.
template <typename F, typename C>
inline F squared_distance(F r, F g, F b, const C& c) {
    const F dr = r - c.r;
    const F dg = g - c.g;
    const F db = b - c.b;
    return (dr * dr + dg * dg) + db * db;
}
inline float squared_distance(const Sample& a, const Sample& c) { return squared_distance(a.r, a.g, a.b, c); }

Floats load(const float* v) {
    Floats out;
    std::memcpy(&out, v, sizeof out);
    return out;
}

Samples collect_samples(const RgbaImage& image) {
    Samples samples;
    const std::size_t n = std::size_t(image.width) * image.height;
    samples.r.reserve(n + kPadding);
    samples.g.reserve(n + kPadding);
    samples.b.reserve(n + kPadding);
    const std::uint8_t* p = image.pixels.data();
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        if (p[3] <= kPaletteAlphaCutoff) continue;
        samples.r.push_back(float(p[0]));
        samples.g.push_back(float(p[1]));
        samples.b.push_back(float(p[2]));
    }
    samples.count = samples.r.size();
    const std::size_t padded = (samples.count + kPadding - 1) / kPadding * kPadding;
    samples.r.resize(padded, 0.0f);
    samples.g.resize(padded, 0.0f);
    samples.b.resize(padded, 0.0f);
    return samples;
}

std::vector<Sample> seed_centres(const Samples& samples, std::size_t k) {
    const std::size_t n = samples.size();
    const float count = float(n);
    Sample mean{0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < n; ++i) {
        mean.r += samples.r[i] / count;
        mean.g += samples.g[i] / count;
        mean.b += samples.b[i] / count;
    }
    std::vector<Sample> centres{mean};
    std::vector<float> nearest(n);
    for (std::size_t i = 0; i < n; ++i) nearest[i] = squared_distance(samples[i], mean);

    while (centres.size() < k) {
        std::size_t farthest = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (nearest[i] >= nearest[farthest]) farthest = i;  // ties: the last one
        }
        if (nearest[farthest] < kSeedStopDistance) break;
        const Sample centre = samples[farthest];
        centres.push_back(centre);
        for (std::size_t i = 0; i < n; ++i) nearest[i] = std::min(nearest[i], squared_distance(samples[i], centre));
    }
    return centres;
}

// What one assignment pass gives every centre: its member count and the channel
// sums of its members. Channel values are whole numbers below 256 and at most
// 25,600 samples meet here, so every partial sum is a whole number below 2^24 and
// exact in single precision: the order of the additions cannot change them.
struct Totals {
    std::vector<float> r, g, b;
    std::vector<std::uint32_t> count;

    explicit Totals(std::size_t centres) : r(centres), g(centres), b(centres), count(centres) {}
};

// Assigns every sample to its nearest centre and totals the centres. Only a
// strictly smaller distance takes a sample over, so on a tie the centre created
// first keeps it. The totals are kept lane by lane (a lane adds only the samples
// that belong to the centre, the others add zero) and summed at the end.
void assign_and_total_4(const Samples& samples, const std::vector<Sample>& centres, Totals& totals) {
    const std::size_t k = centres.size();
    std::vector<Floats> sr(k, Floats{}), sg(k, Floats{}), sb(k, Floats{});
    std::vector<Ints> counts(k, Ints{});
    const Ints lane = {0, 1, 2, 3};
    const std::int32_t n = std::int32_t(samples.size());
    for (std::size_t i = 0; i < samples.padded(); i += kLanes) {
        const Floats r = load(samples.r.data() + i), g = load(samples.g.data() + i), b = load(samples.b.data() + i);
        Floats best = squared_distance(r, g, b, centres[0]);
        Ints nearest = {};
        for (std::size_t c = 1; c < k; ++c) {
            const Floats d = squared_distance(r, g, b, centres[c]);
            const Ints closer = d < best;  // all bits set in the lanes where true
            best = closer ? d : best;
            nearest = closer ? Ints{} + std::int32_t(c) : nearest;
        }
        const Ints valid = (lane + std::int32_t(i)) < n;  // the padding belongs to no centre
        for (std::size_t c = 0; c < k; ++c) {
            const Ints mine = (nearest == std::int32_t(c)) & valid;
            sr[c] += mine ? r : Floats{};
            sg[c] += mine ? g : Floats{};
            sb[c] += mine ? b : Floats{};
            counts[c] -= mine;  // a true lane is -1
        }
    }
    for (std::size_t c = 0; c < k; ++c) {
        float r = 0, g = 0, b = 0;
        std::uint32_t count = 0;
        for (std::size_t l = 0; l < kLanes; ++l) {
            r += sr[c][l];
            g += sg[c][l];
            b += sb[c][l];
            count += std::uint32_t(counts[c][l]);
        }
        totals.r[c] = r;
        totals.g[c] = g;
        totals.b[c] = b;
        totals.count[c] = count;
    }
}

#if PLUME_PALETTE_AVX2
// The same with eight lanes. Intrinsics only, so no wide value crosses a call.
__attribute__((target("avx2"))) void assign_and_total_8(const Samples& samples, const std::vector<Sample>& centres,
                                                        Totals& totals) {
    const std::size_t k = centres.size();
    constexpr std::size_t kMaxCentres = 16;
    if (k > kMaxCentres) {
        assign_and_total_4(samples, centres, totals);
        return;
    }
    __m256 cr[kMaxCentres], cg[kMaxCentres], cb[kMaxCentres], sr[kMaxCentres], sg[kMaxCentres], sb[kMaxCentres];
    __m256i counts[kMaxCentres], index[kMaxCentres];
    for (std::size_t c = 0; c < k; ++c) {
        cr[c] = _mm256_set1_ps(centres[c].r);
        cg[c] = _mm256_set1_ps(centres[c].g);
        cb[c] = _mm256_set1_ps(centres[c].b);
        sr[c] = sg[c] = sb[c] = _mm256_setzero_ps();
        counts[c] = _mm256_setzero_si256();
        index[c] = _mm256_set1_epi32(std::int32_t(c));
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i n = _mm256_set1_epi32(std::int32_t(samples.size()));
    for (std::size_t i = 0; i < samples.padded(); i += 8) {
        const __m256 r = _mm256_loadu_ps(samples.r.data() + i);
        const __m256 g = _mm256_loadu_ps(samples.g.data() + i);
        const __m256 b = _mm256_loadu_ps(samples.b.data() + i);
        __m256 best = _mm256_setzero_ps();
        __m256i nearest = _mm256_setzero_si256();
        for (std::size_t c = 0; c < k; ++c) {
            const __m256 dr = _mm256_sub_ps(r, cr[c]);
            const __m256 dg = _mm256_sub_ps(g, cg[c]);
            const __m256 db = _mm256_sub_ps(b, cb[c]);
            const __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dr, dr), _mm256_mul_ps(dg, dg)),
                                           _mm256_mul_ps(db, db));
            if (c == 0) {
                best = d;
                continue;
            }
            const __m256 closer = _mm256_cmp_ps(d, best, _CMP_LT_OQ);
            best = _mm256_blendv_ps(best, d, closer);
            nearest = _mm256_blendv_epi8(nearest, index[c], _mm256_castps_si256(closer));
        }
        const __m256i valid = _mm256_cmpgt_epi32(n, _mm256_add_epi32(lane, _mm256_set1_epi32(std::int32_t(i))));
        for (std::size_t c = 0; c < k; ++c) {
            const __m256i mine = _mm256_and_si256(_mm256_cmpeq_epi32(nearest, index[c]), valid);
            const __m256 m = _mm256_castsi256_ps(mine);
            sr[c] = _mm256_add_ps(sr[c], _mm256_and_ps(m, r));
            sg[c] = _mm256_add_ps(sg[c], _mm256_and_ps(m, g));
            sb[c] = _mm256_add_ps(sb[c], _mm256_and_ps(m, b));
            counts[c] = _mm256_sub_epi32(counts[c], mine);
        }
    }
    for (std::size_t c = 0; c < k; ++c) {
        float r[8], g[8], b[8];
        std::int32_t count[8];
        _mm256_storeu_ps(r, sr[c]);
        _mm256_storeu_ps(g, sg[c]);
        _mm256_storeu_ps(b, sb[c]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(count), counts[c]);
        totals.r[c] = totals.g[c] = totals.b[c] = 0.0f;
        totals.count[c] = 0;
        for (int l = 0; l < 8; ++l) {
            totals.r[c] += r[l];
            totals.g[c] += g[l];
            totals.b[c] += b[l];
            totals.count[c] += std::uint32_t(count[l]);
        }
    }
}
#endif

void assign_and_total(const Samples& samples, const std::vector<Sample>& centres, Totals& totals,
                      PaletteLanes lanes) {
#if PLUME_PALETTE_AVX2
    if (lanes == PaletteLanes::Widest && __builtin_cpu_supports("avx2")) {
        assign_and_total_8(samples, centres, totals);
        return;
    }
#else
    (void)lanes;
#endif
    assign_and_total_4(samples, centres, totals);
}

// Lloyd refinement; returns the member counts of the last iteration.
std::vector<std::uint32_t> refine(const Samples& samples, std::vector<Sample>& centres, PaletteLanes lanes) {
    Totals totals(centres.size());
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        assign_and_total(samples, centres, totals, lanes);
        float largest_movement = 0.0f;
        for (std::size_t c = 0; c < centres.size(); ++c) {
            if (totals.count[c] == 0) continue;
            const float count = float(totals.count[c]);
            const Sample moved{totals.r[c] / count, totals.g[c] / count, totals.b[c] / count};
            largest_movement = std::max(largest_movement, squared_distance(moved, centres[c]));
            centres[c] = moved;
        }
        if (largest_movement < kConvergedMovement) break;
    }
    return totals.count;
}

}  // namespace

void sort_clusters_by_count(std::vector<PaletteCluster>& clusters) {
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const PaletteCluster& a, const PaletteCluster& b) { return a.count > b.count; });
}

std::vector<PaletteEntry> extract_palette(const RgbaImage& image, std::size_t k, unsigned workers) {
    return extract_palette(image, k, workers, PaletteLanes::Widest);
}

std::vector<PaletteEntry> extract_palette(const RgbaImage& image, std::size_t k, unsigned workers,
                                          PaletteLanes lanes) {
    if (k == 0 || image.empty()) return {};
    const bool reduce = std::max(image.width, image.height) > kPaletteSampleSide;
    const Samples samples = reduce ? collect_samples(thumbnail(image, kPaletteSampleSide, kPaletteSampleSide, workers))
                                   : collect_samples(image);
    if (samples.size() == 0) return {};

    std::vector<Sample> centres = seed_centres(samples, k);
    const std::vector<std::uint32_t> counts = refine(samples, centres, lanes);

    std::vector<PaletteCluster> clusters;
    for (std::size_t c = 0; c < centres.size(); ++c) {
        if (counts[c] == 0) continue;
        clusters.push_back({{float_to_byte(centres[c].r), float_to_byte(centres[c].g), float_to_byte(centres[c].b)},
                            counts[c]});
    }
    sort_clusters_by_count(clusters);

    const float n = float(samples.size());
    std::vector<PaletteEntry> palette;
    palette.reserve(clusters.size());
    for (const PaletteCluster& cluster : clusters) palette.push_back({cluster.color, float(cluster.count) / n});
    return palette;
}

std::vector<Rgb> palette_colors(const RgbaImage& image, std::size_t k) {
    std::vector<Rgb> colors;
    for (const PaletteEntry& entry : extract_palette(image, k)) colors.push_back(entry.color);
    return colors;
}

}  // namespace plume
