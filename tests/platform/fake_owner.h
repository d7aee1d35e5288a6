#pragma once
// A CLIPBOARD owner for the clipboard reader's tests, paced as the test asks: at once,
// slowly, in pieces with pauses, never, or without end. It runs on a thread of its
// own with an XCB connection of its own, in the test's process, so a test can see how
// far a transfer has come.

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace plume::testing {

struct OwnerPlan {
    // What the owner converts to, by target name, listed in this order in its TARGETS.
    std::vector<std::pair<std::string, std::string>> data{};
    bool lists_targets = true;                // false: a request for TARGETS is refused
    bool answers = true;                      // false: no request is ever answered
    std::chrono::milliseconds answer_delay{};  // before each answer
    // Data longer than this goes as INCR in pieces of this size (0: always whole).
    std::size_t piece = 0;
    std::chrono::milliseconds piece_pause{};  // before each piece, the closing empty one too
    std::optional<std::uint32_t> announced{};  // the size an INCR transfer announces (default: the real one)
    bool endless = false;                     // an INCR transfer starts over instead of ending
};

class FakeOwner {
public:
    // Owns CLIPBOARD on `display` before it returns; ok() tells whether it could.
    FakeOwner(const std::string& display, OwnerPlan plan);
    ~FakeOwner();
    FakeOwner(const FakeOwner&) = delete;
    FakeOwner& operator=(const FakeOwner&) = delete;

    bool ok() const { return ok_; }
    // Requests received so far (every target, answered or not).
    int requests() const { return requests_.load(); }
    // Pieces of INCR transfers written so far (the closing empty ones too).
    int pieces() const { return pieces_.load(); }

private:
    struct Transfer;
    struct Pending;
    void run();

    const OwnerPlan plan_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    bool ok_ = false;
    std::atomic<bool> quit_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> pieces_{0};
    std::thread thread_;
};

}  // namespace plume::testing
