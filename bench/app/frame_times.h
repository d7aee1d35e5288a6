#pragma once
// The frame log the program writes with PLUMEDECK_FRAME_TIMES, as the window
// benchmarks read it.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/wait.h"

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

// Waits until the program has settled: for a whole `span` since the wait began, at most
// `frames` frames started in the last `span` (the frames that follow input, loads and
// jobs are over; a watched folder's listings may still draw now and then).
inline testing::Waited wait_until_settled(const std::filesystem::path& file, std::chrono::milliseconds span,
                                          std::size_t frames = 0,
                                          std::chrono::milliseconds deadline = testing::wait_deadline()) {
    const auto from = std::chrono::steady_clock::now();
    return testing::wait_for("the program's frames to settle", [&](std::string& seen) {
        const auto now = std::chrono::steady_clock::now();
        const double since = seconds_on_clock(now - span);
        std::size_t recent = 0;
        for (const auto& frame : read_frame_times(file)) recent += frame[0] > since ? 1 : 0;
        seen = std::to_string(recent) + " frames in the last " + std::to_string(span.count()) + " ms";
        return now - from >= span && recent <= frames;
    }, {std::max(deadline, testing::wait_deadline()), std::chrono::milliseconds(50)});
}

// Runs xdotool with `args` and waits for a frame that started after it did: the
// program, idle until input comes, draws one for the input. `x` is the tests' X server
// (x11_session.h, whose X headers are best included last).
template <typename XServer>
testing::Waited xdotool_for_a_frame(XServer& x, const std::filesystem::path& file,
                                    const std::vector<std::string>& args) {
    const double sent = seconds_on_clock(std::chrono::steady_clock::now());
    (void)run_xdotool(x, args);
    return testing::wait_for("a frame after xdotool " + args.front(), [&] {
        const auto frames = read_frame_times(file);
        return !frames.empty() && frames.back()[0] >= sent;
    });
}

// Moves the pointer to (x, y) on the screen and waits for the frame the move gives.
template <typename XServer>
testing::Waited move_pointer_for_a_frame(XServer& x, const std::filesystem::path& file, int px, int py) {
    return xdotool_for_a_frame(x, file, {"mousemove", std::to_string(px), std::to_string(py)});
}

}  // namespace plume::bench
