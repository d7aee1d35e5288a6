#pragma once
// The monotonic clock, injectable so that timing rules can be tested with a clock
// the test moves by hand.

#include <chrono>
#include <functional>

namespace plume {

using MonoTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
using Clock = std::function<MonoTime()>;

inline Clock system_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

// Seconds as a clock duration, rounded to the clock's tick.
inline Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

}  // namespace plume
