#pragma once
// Float-to-integer conversions of the export: round half away from zero, then
// saturate (NaN gives 0, values beyond the type's range give its limit).

#include <cmath>
#include <cstdint>
#include <limits>

namespace plume {

template <typename Int>
Int saturate_to(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lo = double(std::numeric_limits<Int>::min());
    constexpr double hi = double(std::numeric_limits<Int>::max());
    if (value <= lo) return std::numeric_limits<Int>::min();
    if (value >= hi) return std::numeric_limits<Int>::max();
    return Int(value);
}

template <typename Int>
Int round_to(float value) {
    return saturate_to<Int>(std::round(double(value)));
}

inline std::uint8_t round_to_byte(float value) { return round_to<std::uint8_t>(value); }

// a + b for canvas coordinates, held at the limits of the type instead of overflowing.
inline std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

}  // namespace plume
