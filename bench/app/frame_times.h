#pragma once
// The frame log the program writes with PLUMEDECK_FRAME_TIMES, as the window
// benchmarks read it.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace plume::bench {

// The frames the program wrote: (start time on the monotonic clock, duration), seconds.
inline std::vector<std::array<double, 2>> read_frame_times(const std::filesystem::path& file) {
    std::vector<std::array<double, 2>> frames;
    std::ifstream in(file);
    double start = 0;
    double duration = 0;
    while (in >> start >> duration) frames.push_back({start, duration});
    return frames;
}

// A time point of this process's monotonic clock as the log gives its starts.
inline double seconds_on_clock(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The value at `p` (0 to 1) of the sorted values; 0 for none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(std::lround(p * double(values.size() - 1)))];
}

}  // namespace plume::bench
