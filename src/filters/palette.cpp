#include "filters/palette.h"

#include <algorithm>
#include <cstring>
#include <limits>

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
// gives the same bits as a plain one would.
constexpr std::size_t kLanes = 4;
typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
typedef std::int32_t Ints __attribute__((vector_size(kLanes * sizeof(std::int32_t))));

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

Floats load(const std::vector<float>& v, std::size_t i) {
    Floats out;
    std::memcpy(&out, v.data() + i, sizeof out);
    return out;
}

Samples collect_samples(const RgbaImage& image) {
    Samples samples;
    const std::size_t n = std::size_t(image.width) * image.height;
    samples.r.reserve(n + kLanes);
    samples.g.reserve(n + kLanes);
    samples.b.reserve(n + kLanes);
    const std::uint8_t* p = image.pixels.data();
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        if (p[3] <= kPaletteAlphaCutoff) continue;
        samples.r.push_back(float(p[0]));
        samples.g.push_back(float(p[1]));
        samples.b.push_back(float(p[2]));
    }
    samples.count = samples.r.size();
    const std::size_t padded = (samples.count + kLanes - 1) / kLanes * kLanes;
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

// The index of every sample's nearest centre. Only a strictly smaller distance
// takes a sample over, so on a tie the centre created first keeps it.
void assign_to_centres(const Samples& samples, const std::vector<Sample>& centres, std::vector<std::int32_t>& owner) {
    for (std::size_t i = 0; i < samples.padded(); i += kLanes) {
        const Floats r = load(samples.r, i), g = load(samples.g, i), b = load(samples.b, i);
        Floats best = squared_distance(r, g, b, centres[0]);
        Ints nearest = {};
        for (std::size_t c = 1; c < centres.size(); ++c) {
            const Floats d = squared_distance(r, g, b, centres[c]);
            const Ints closer = d < best;  // all bits set in the lanes where true
            best = closer ? d : best;
            nearest = closer ? Ints{} + std::int32_t(c) : nearest;
        }
        std::memcpy(owner.data() + i, &nearest, sizeof nearest);
    }
}

// Lloyd refinement; returns the member counts of the last iteration.
std::vector<std::uint32_t> refine(const Samples& samples, std::vector<Sample>& centres) {
    std::vector<std::uint32_t> counts(centres.size());
    std::vector<Sample> sums(centres.size());
    std::vector<std::int32_t> owner(samples.padded());
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        assign_to_centres(samples, centres, owner);
        std::fill(counts.begin(), counts.end(), 0u);
        std::fill(sums.begin(), sums.end(), Sample{0.0f, 0.0f, 0.0f});
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::size_t c = std::size_t(owner[i]);
            ++counts[c];
            // Channel values are whole numbers and at most 25,600 of them meet
            // here, so these sums are exact in single precision.
            sums[c].r += samples.r[i];
            sums[c].g += samples.g[i];
            sums[c].b += samples.b[i];
        }
        float largest_movement = 0.0f;
        for (std::size_t c = 0; c < centres.size(); ++c) {
            if (counts[c] == 0) continue;
            const float count = float(counts[c]);
            const Sample moved{sums[c].r / count, sums[c].g / count, sums[c].b / count};
            largest_movement = std::max(largest_movement, squared_distance(moved, centres[c]));
            centres[c] = moved;
        }
        if (largest_movement < kConvergedMovement) break;
    }
    return counts;
}

}  // namespace

void sort_clusters_by_count(std::vector<PaletteCluster>& clusters) {
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const PaletteCluster& a, const PaletteCluster& b) { return a.count > b.count; });
}

std::vector<PaletteEntry> extract_palette(const RgbaImage& image, std::size_t k) {
    if (k == 0 || image.empty()) return {};
    const bool reduce = std::max(image.width, image.height) > kPaletteSampleSide;
    const Samples samples =
        reduce ? collect_samples(thumbnail(image, kPaletteSampleSide, kPaletteSampleSide)) : collect_samples(image);
    if (samples.size() == 0) return {};

    std::vector<Sample> centres = seed_centres(samples, k);
    const std::vector<std::uint32_t> counts = refine(samples, centres);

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
