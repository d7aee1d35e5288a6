/*
 * Plays a CLIPBOARD owner on its own XCB connection and thread, paced by an OwnerPlan. The
 * constructor creates a 1 x 1 input-only window, claims CLIPBOARD, and confirms the claim with the
 * server before starting run(). run() polls every 5 ms. It queues each selection request until its
 * answer_delay has passed, then answers with the TARGETS list, the data whole, or an INCR
 * announcement. Each INCR transfer advances one piece per property deletion after piece_pause. The
 * request and piece counters are atomics the test thread reads; the destructor sets quit_, joins
 * the thread, then disconnects.
 */
#include "platform/fake_owner.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/xcb_shared.h"

namespace plume::testing {
namespace {

using Clock = std::chrono::steady_clock;

// XCB replies are allocated with malloc, so they are released with free.
struct FreeXcb {
    void operator()(void* p) const { std::free(p); }
};

xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeXcb> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()), nullptr));
    // A failed intern gives XCB_ATOM_NONE, which matches no real target.
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

// One INCR transfer: the requestor deletes the property, the owner writes the next piece.
struct FakeOwner::Transfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    // Points into plan_.data, which is const and lives as long as the owner, so the pointer stays
    // valid.
    const std::string* data = nullptr;
    std::size_t offset = 0;
    // Starts true because the requestor first deletes the INCR announcement, and that deletion
    // releases the first piece.
    bool waiting_for_delete = true;
    bool finished = false;
    Clock::time_point due{};
};

// A request to answer once its delay has passed.
struct FakeOwner::Pending {
    xcb_selection_request_event_t request{};
    Clock::time_point due{};
};

FakeOwner::FakeOwner(const std::string& display, OwnerPlan plan) : plan_(std::move(plan)) {
    c_ = connect_xcb(display.c_str(), nullptr);
    // On a connection error, ok_ stays false and no thread starts; the destructor then joins
    // nothing.
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    (void)xcb_get_maximum_request_length(c_);  // turns on big requests for large data served whole
    const xcb_atom_t clipboard = intern(c_, "CLIPBOARD");
    xcb_set_selection_owner(c_, window_, clipboard, XCB_CURRENT_TIME);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, FreeXcb> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard), nullptr));
    // ok_ is true only when the server names this window as the owner, not merely when the request
    // was sent.
    ok_ = owner && owner->owner == window_;
    // From here on the connection is the thread's.
    thread_ = std::thread([this] { run(); });
}

FakeOwner::~FakeOwner() {
    // The loop checks quit_ on each pass, and poll waits at most 5 ms, so the join waits about one
    // pass.
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(c_);
}

void FakeOwner::run() {
    const xcb_atom_t targets = intern(c_, "TARGETS");
    const xcb_atom_t incr = intern(c_, "INCR");
    std::vector<xcb_atom_t> data_atoms;
    for (const auto& [target, bytes] : plan_.data) data_atoms.push_back(intern(c_, target));
    std::vector<Transfer> transfers;
    std::vector<Pending> pending;

    const auto answer = [&](const xcb_selection_request_event_t& r) {
        // A requestor that names no property is answered on the target atom.
        const xcb_atom_t property = r.property != xcb_atom_t(XCB_ATOM_NONE) ? r.property : r.target;
        bool served = false;
        // When lists_targets is false, a TARGETS request matches no data atom, so it is refused
        // with a NONE notify.
        if (r.target == targets && plan_.lists_targets) {
            std::vector<xcb_atom_t> offered = {targets};
            offered.insert(offered.end(), data_atoms.begin(), data_atoms.end());
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32,
                                std::uint32_t(offered.size()), offered.data());
            served = true;
        }
        for (std::size_t i = 0; i < data_atoms.size() && !served; ++i) {
            if (r.target != data_atoms[i]) continue;
            const std::string& bytes = plan_.data[i].second;
            // The requestor's PropertyNotify events are selected so its deletions reach this
            // connection and move the transfer on.
            if (plan_.piece > 0 && bytes.size() > plan_.piece) {
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c_, r.requestor, XCB_CW_EVENT_MASK, &mask);
                // The announced size can differ from the real one, letting the reader's checks of
                // the announcement be tested.
                const std::uint32_t size = plan_.announced.value_or(std::uint32_t(bytes.size()));
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, property, incr, 32, 1, &size);
                transfers.push_back(Transfer{r.requestor, property, r.target, &bytes});
            } else {
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, property, r.target, 8,
                                    std::uint32_t(bytes.size()), bytes.data());
            }
            served = true;
        }
        send_selection_notify(c_, r, served ? property : xcb_atom_t(XCB_ATOM_NONE));
    };

    const auto write_piece = [&](Transfer& t) {
        // Rewinding at the end means an endless transfer never writes the empty piece that would
        // finish it.
        if (t.offset == t.data->size() && plan_.endless) t.offset = 0;
        // Once everything is sent, n is 0. That writes the empty closing piece and marks the
        // transfer finished.
        const std::size_t n = std::min(plan_.piece, t.data->size() - t.offset);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8, std::uint32_t(n),
                            t.data->data() + t.offset);
        t.offset += n;
        t.finished = n == 0;
        t.waiting_for_delete = true;
        ++pieces_;
    };

    while (!quit_) {
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        ::poll(&fd, 1, 5);
        const auto now = Clock::now();
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            // The high bit marks sent events and is cleared; a type of 0 is an error, such as one
            // from writing to a window that has gone away.
            switch (event->response_type & 0x7F) {
                case 0: {  // a requestor's window that went away ends its transfer
                    const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
                    std::erase_if(transfers, [&](const Transfer& t) { return t.requestor == error->resource_id; });
                    break;
                }
                case XCB_SELECTION_REQUEST:
                    // Counted before the answers check, so requests() also counts requests that
                    // are never answered.
                    ++requests_;
                    if (plan_.answers) {
                        pending.push_back(Pending{*reinterpret_cast<const xcb_selection_request_event_t*>(event),
                                                  now + plan_.answer_delay});
                    }
                    break;
                case XCB_PROPERTY_NOTIFY: {
                    const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                    if (changed->state != XCB_PROPERTY_DELETE) break;
                    for (Transfer& t : transfers) {
                        // Only a deletion of this transfer's own property, while it is awaiting
                        // one, schedules the next piece, so duplicate deletions cannot skip data.
                        if (t.requestor != changed->window || t.property != changed->atom || !t.waiting_for_delete) {
                            continue;
                        }
                        t.waiting_for_delete = false;
                        t.due = now + plan_.piece_pause;
                    }
                    break;
                }
                default:
                    break;
            }
            std::free(event);
        }
        // All due times are compared against the single now taken for this pass, so an answer and
        // its removal agree.
        for (const Pending& p : pending) {
            if (p.due <= now) answer(p.request);
        }
        std::erase_if(pending, [&](const Pending& p) { return p.due <= now; });
        for (Transfer& t : transfers) {
            if (!t.waiting_for_delete && t.due <= now) write_piece(t);
        }
        std::erase_if(transfers, [](const Transfer& t) { return t.finished; });
        // Without a flush, the answers and pieces would stay in the client's buffer while the loop
        // sits in poll.
        xcb_flush(c_);
        // A broken connection ends the thread; the destructor still joins it and disconnects.
        if (xcb_connection_has_error(c_)) return;
    }
}

}  // namespace plume::testing
