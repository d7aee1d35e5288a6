#pragma once
// The one way tests and benchmarks wait: poll for a state (a file's content, a screen
// pixel, an application field) until it holds or a deadline passes. The deadline is
// generous, since a busy machine can be many times slower than a quiet one, and is
// scaled by PLUME_TEST_TIME_SCALE (for example 3 on a very slow machine). A wait that
// gives up says what it waited for and what it saw last, on standard error and in
// its result, so a failure can be read instead of rerun. support/pixel_waits.h waits
// on what a screen shows and support/saved_board.h on the board.json a program saves,
// each saying what it saw in the same way.
//
// Never wait by sleeping a fixed time or running a fixed number of frames: what a
// test needs is a state, and only the state says when it has come.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace plume::testing {

// How many times slower this build runs than a plain one: the sanitizers check every
// memory access (the thread sanitizer every one that threads could share), and their
// builds are not optimised.
inline constexpr double kBuildSlowness =
#if defined(__SANITIZE_THREAD__)
    5.0;
#elif defined(__SANITIZE_ADDRESS__)
    2.0;
#else
    1.0;
#endif

// PLUME_TEST_TIME_SCALE as a positive factor (1 when unset or not a positive number),
// times the build's slowness.
inline double time_scale() {
    const char* text = std::getenv("PLUME_TEST_TIME_SCALE");
    if (!text || !*text) return kBuildSlowness;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(scale > 0) || scale > 1000) return kBuildSlowness;
    return scale * kBuildSlowness;
}

// `duration` scaled by time_scale().
inline std::chrono::milliseconds scaled(std::chrono::milliseconds duration) {
    return std::chrono::milliseconds(std::chrono::milliseconds::rep(double(duration.count()) * time_scale()));
}

// How long any wait goes on before it gives up: 60 s, scaled (5 minutes in the thread
// sanitizer's build).
inline std::chrono::milliseconds wait_deadline() { return scaled(std::chrono::seconds(60)); }

// The outcome of a wait: true when the state came; otherwise message() says what was
// waited for, how long, and what was seen last.
class Waited {
public:
    Waited(bool held, std::string message) : held_(held), message_(std::move(message)) {}
    explicit operator bool() const { return held_; }
    const std::string& message() const { return message_; }

private:
    bool held_ = false;
    std::string message_;
};

struct WaitOptions {
    std::chrono::milliseconds deadline = wait_deadline();
    // The longest pause between two looks; the first looks come sooner.
    std::chrono::milliseconds interval{20};
};

// Calls `look` until it returns true, or the deadline passes. `look` may describe
// what it found in `seen` (kept from its last call for the failure message).
inline Waited wait_for(std::string_view what, const std::function<bool(std::string& seen)>& look,
                       const WaitOptions& options = {}) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + options.deadline;
    auto pause = std::min(std::chrono::milliseconds(1), options.interval);
    std::string seen;
    for (;;) {
        seen.clear();
        if (look(seen)) return Waited(true, {});
        if (Clock::now() >= end) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, options.interval);
    }
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    std::string message = "gave up after " + std::to_string(int(waited + 0.5)) + " s waiting for " +
                          std::string(what) + "; last seen: " + (seen.empty() ? "(nothing said)" : seen);
    std::fprintf(stderr, "%s\n", message.c_str());
    return Waited(false, std::move(message));
}

// wait_for() with a test of the state that describes nothing.
inline Waited wait_for(std::string_view what, const std::function<bool()>& holds, const WaitOptions& options = {}) {
    return wait_for(what, std::function<bool(std::string&)>([&](std::string& seen) {
                        const bool held = holds();
                        if (!held) seen = "not yet";
                        return held;
                    }),
                    options);
}

// What a file holds, for a wait's description: "no file", or its size and the start
// of its text (line breaks and other control bytes written as \n or \xNN).
inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "no file " + path.filename().string();
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text = path.filename().string() + " of " + std::to_string(bytes.size()) + " bytes: \"";
    for (std::size_t i = 0; i < bytes.size() && i < 120; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            text += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        } else {
            text += char(c);
        }
    }
    return text + (bytes.size() > 120 ? "\"..." : "\"");
}

// Waits until the file at `path` exists and `ok`, when given, holds for its bytes; a
// failure says what the file held last.
inline Waited wait_for_file(std::string_view what, const std::filesystem::path& path,
                            const std::function<bool(const std::string&)>& ok = {}, const WaitOptions& options = {}) {
    return wait_for(what, [&](std::string& seen) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!ok || ok(bytes)) return true;
        }
        seen = file_text(path);
        return false;
    }, options);
}

}  // namespace plume::testing
