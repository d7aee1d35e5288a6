#pragma once
// Waits on what a screen shows: the colour of one pixel, or pixels that have stopped
// changing. A wait that gives up says the colour it saw last, or how many pixels
// changed between its last two looks.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "support/wait.h"

namespace plume::testing {

using Rgb3 = std::array<std::uint8_t, 3>;

// "rgb(r, g, b)", for what a wait saw last.
inline std::string rgb_text(const Rgb3& rgb) {
    return "rgb(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
}

// "x,y" of a point, rounded to whole pixels, for where a wait looked.
inline std::string point_text(double x, double y) {
    return std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y));
}

// True when every channel of `got` is within `tolerance` of `want`.
inline bool near_rgb(const Rgb3& got, const Rgb3& want, int tolerance) {
    for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(int(got[c]) - int(want[c])) > tolerance) return false;
    }
    return true;
}

// Waits until the pixel `read` gives satisfies `holds`; a failure says the colour it
// saw last.
inline Waited wait_for_pixel(std::string_view what, const std::function<Rgb3()>& read,
                             const std::function<bool(const Rgb3&)>& holds, const WaitOptions& options = {}) {
    return wait_for(what, [&](std::string& seen) {
        const Rgb3 got = read();
        seen = rgb_text(got);
        return holds(got);
    }, options);
}

// Waits until the pixel `read` gives (the one at `where`, as the message names it) is
// within `tolerance` of `want`, for the timeout scaled or wait_deadline(), whichever is
// longer; a failure says the colour it saw last.
inline Waited wait_for_colour(std::string_view where, const std::function<Rgb3()>& read, const Rgb3& want,
                              int tolerance, std::chrono::milliseconds timeout) {
    return wait_for_pixel(rgb_text(want) + " within " + std::to_string(tolerance) + " at " + std::string(where), read,
                          [&](const Rgb3& got) { return near_rgb(got, want, tolerance); },
                          {std::max(scaled(timeout), wait_deadline())});
}

// How a look at some pixels differs from an earlier one (`since` names it), for a
// wait's description: how many of its pixels (or, for plain values, of its values)
// changed.
inline std::string change_text(const RgbaImage& before, const RgbaImage& now,
                               std::string_view since = "the look before") {
    if (before.width != now.width || before.height != now.height) {
        return "a " + std::to_string(now.width) + " x " + std::to_string(now.height) + " look after one of " +
               std::to_string(before.width) + " x " + std::to_string(before.height);
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i + 3 < now.pixels.size(); i += 4) {
        changed += !std::equal(&now.pixels[i], &now.pixels[i] + 4, &before.pixels[i]);
    }
    return std::to_string(changed) + " of " + std::to_string(now.pixels.size() / 4) + " pixels changed since " +
           std::string(since);
}
inline std::string change_text(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& now,
                               std::string_view since = "the look before") {
    if (before.size() != now.size()) {
        return std::to_string(now.size()) + " values after " + std::to_string(before.size());
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < now.size(); ++i) changed += now[i] != before[i];
    return std::to_string(changed) + " of " + std::to_string(now.size()) + " values changed since " +
           std::string(since);
}

// Waits until `look` gives what it gave the time before: the frames after a change
// have been drawn. `last` holds the first look when called and the last one after;
// the looks come at most `options.interval` apart (the first ones sooner). A failure
// says how much changed between the last two looks.
template <typename Look>
Waited wait_for_still(std::string_view what, const Look& look, decltype(look())& last,
                      const WaitOptions& options = {}) {
    return wait_for(what, [&](std::string& seen) {
        auto now = look();
        seen = change_text(last, now);
        const bool same = now == last;
        last = std::move(now);
        return same;
    }, options);
}

}  // namespace plume::testing
