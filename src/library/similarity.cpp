/*
 * Scores how alike two signatures are, each score from 0 to 1. value_similarity takes the mean
 * absolute L* difference of the two 8 x 8 grids, both as stored and with the target mirrored, and
 * keeps the smaller. palette_similarity converts both palettes to L*a*b* through to_lab. It then
 * adds the share-weighted nearest-colour distances taken in each direction by directed_distance.
 * Fixed constants scale each distance into a score, and clamp_unit keeps it within 0 to 1.
 */
#include "library/similarity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "filters/color.h"

namespace plume {

namespace {

// A power of two, so multiplying by it is exact and equals dividing by 64.
constexpr float kCellWeight = 0.015625f;  // 1/64: the mean over the grid
constexpr float kValueRange = 40.0f;      // a mean L* difference of this scores 0
constexpr float kPaletteRange = 60.0f;    // a mean nearest-colour distance of this scores 0

float clamp_unit(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

struct WeightedLab {
    std::array<float, 3> lab;
    float share;
};

std::vector<WeightedLab> to_lab(const std::vector<PaletteEntry>& palette) {
    std::vector<WeightedLab> out;
    out.reserve(palette.size());
    for (const PaletteEntry& entry : palette) {
        const Lab lab = srgb_to_lab(entry.color.r, entry.color.g, entry.color.b);
        out.push_back({{lab.l, lab.a, lab.b}, entry.share});
    }
    return out;
}

float lab_distance(const std::array<float, 3>& p, const std::array<float, 3>& q) {
    const float d0 = p[0] - q[0];
    const float d1 = p[1] - q[1];
    const float d2 = p[2] - q[2];
    // The parentheses fix the order of the additions, keeping results identical across builds.
    return std::sqrt((d0 * d0 + d1 * d1) + d2 * d2);
}

// Sum over `from` of share x the distance to the nearest colour of `to`.
float directed_distance(const std::vector<WeightedLab>& from, const std::vector<WeightedLab>& to) {
    float sum = 0.0f;
    for (const WeightedLab& a : from) {
        // `to` is never empty here, because palette_similarity returns early on an empty palette,
        // so `nearest` always ends finite.
        float nearest = std::numeric_limits<float>::infinity();
        for (const WeightedLab& b : to) nearest = std::min(nearest, lab_distance(a.lab, b.lab));
        sum += a.share * nearest;
    }
    return sum;
}

}  // namespace

float value_similarity(const Signature& source, const Signature& target) {
    if (source.values.size() != kSignatureCells || target.values.size() != kSignatureCells) return 0.0f;
    const auto& s = source.values;
    const auto& t = target.values;
    float direct = 0.0f;
    float mirrored = 0.0f;
    for (std::size_t r = 0; r < kSignatureGridSide; ++r) {
        for (std::size_t c = 0; c < kSignatureGridSide; ++c) {
            const float v = float(s[r * kSignatureGridSide + c]);
            direct += std::fabs(v - float(t[r * kSignatureGridSide + c]));
            // Column c of the source is compared with column 7 - c of the target. For example,
            // cell (2, 0) is compared with target entry 2 * 8 + 7 = 23.
            mirrored += std::fabs(v - float(t[r * kSignatureGridSide + (kSignatureGridSide - 1 - c)]));
        }
    }
    // A mean difference of 10 gives 10 / -40 + 1 = 0.75; a difference of 40 or more clamps to 0.
    const float d = std::min(direct * kCellWeight, mirrored * kCellWeight);
    return clamp_unit(d / -kValueRange + 1.0f);
}

float palette_similarity(const Signature& source, const Signature& target) {
    if (source.palette.empty() || target.palette.empty()) return 0.0f;
    const std::vector<WeightedLab> s = to_lab(source.palette);
    const std::vector<WeightedLab> t = to_lab(target.palette);
    const float both = directed_distance(s, t) + directed_distance(t, s);
    // With directed distances 12 and 18, both is 30, and 30 * -0.5 / 60 + 1 = 0.75.
    return clamp_unit(both * -0.5f / kPaletteRange + 1.0f);
}

}  // namespace plume
