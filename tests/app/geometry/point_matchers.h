#pragma once
// Near-equality of screen points for the geometry tests: the maths runs in 32-bit
// floats, so exact comparisons are kept for the results that must be exact.

#include <gtest/gtest.h>

#include <ostream>

#include "base/geometry.h"

namespace plume {

inline std::ostream& operator<<(std::ostream& os, ScreenPoint p) { return os << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, const ScreenRect& r) { return os << "[" << r.min << " - " << r.max << "]"; }

namespace geometry_test {

inline ::testing::AssertionResult near(ScreenPoint actual, ScreenPoint expected, float tolerance = 1e-4f) {
    const float dx = actual.x - expected.x;
    const float dy = actual.y - expected.y;
    if (dx <= tolerance && -dx <= tolerance && dy <= tolerance && -dy <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual << " is not near " << expected;
}

inline ::testing::AssertionResult near(const ScreenRect& actual, const ScreenRect& expected, float tolerance = 1e-4f) {
    if (near(actual.min, expected.min, tolerance) && near(actual.max, expected.max, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual << " is not near " << expected;
}

}  // namespace geometry_test
}  // namespace plume
