#pragma once
// The two scores by which a found image is ranked against the source, each 0 to 1,
// in single precision with a fixed order of operations so equal inputs give equal
// scores everywhere.

#include "library/signature.h"

namespace plume {

// 1 - d/40 clamped, d the mean absolute L* difference of the grids, taken against
// `target` as it is and mirrored left to right, whichever is closer: a mirrored copy
// scores as high as an identical one. Both grids are expected to have 64 cells;
// any other count scores 0.
float value_similarity(const Signature& source, const Signature& target);

// 1 - m/60 clamped, m the mean of the two share-weighted nearest-colour distances
// in CIE L*a*b* (source to target, target to source). 0 when either palette is empty.
float palette_similarity(const Signature& source, const Signature& target);

}  // namespace plume
