// The program as CLIPBOARD owner. A thread with an XCB connection of its own holds a
// hidden window that owns the selection and answers every request for it: TARGETS,
// UTF8_STRING and STRING, a text larger than one request in INCR pieces. XCB reports
// a requestor's errors (a window that went away mid-transfer) as events instead of
// through Xlib's process-wide error handler, which the window library swaps in and out.
#include "platform/clipboard.h"
#include "platform/xcb_shared.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plume {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A piece of an INCR transfer; texts larger than one piece go that way.
constexpr std::size_t kPieceBytes = std::size_t(256) << 10;
// A requestor that stops taking pieces for this long is forgotten.
constexpr auto kTransferIdle = std::chrono::seconds(10);

// One text being handed out in pieces.
struct Transfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    bool finished = false;  // the closing empty piece is written
    SteadyClock::time_point last{};
};

class ClipboardOwnerThread {
public:
    ClipboardOwnerThread() = default;
    ~ClipboardOwnerThread() { stop(); }
    ClipboardOwnerThread(const ClipboardOwnerThread&) = delete;
    ClipboardOwnerThread& operator=(const ClipboardOwnerThread&) = delete;

    bool own(std::string utf8) {
        const char* name = std::getenv("DISPLAY");
        const std::string display = name ? name : "";
        {
            std::lock_guard lock(mutex_);
            // Still serving the display asked for: the thread takes the new text over.
            if (started_ && !lost_ && display == display_) {
                pending_ = std::make_shared<const std::string>(std::move(utf8));
                const char byte = 1;
                (void)::write(wake_[1], &byte, 1);
                return true;
            }
        }
        // Another display (or a connection that broke): start over there.
        stop();
        std::lock_guard lock(mutex_);
        if (!start(display)) return false;
        pending_ = std::make_shared<const std::string>(std::move(utf8));
        const char byte = 1;
        (void)::write(wake_[1], &byte, 1);
        return true;
    }

    std::optional<std::string> owned() {
        std::lock_guard lock(mutex_);
        if (pending_) return *pending_;
        if (!owns_ || !text_) return std::nullopt;
        return *text_;
    }

private:
    // Under the mutex.
    bool start(const std::string& display) {
        if (display.empty()) return false;
        xcb_connection_t* c = connect_xcb(display.c_str(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return false;
        }
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            xcb_disconnect(c);
            return false;
        }
        c_ = c;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        utf8_ = atom("UTF8_STRING");
        incr_ = atom("INCR");
        text_atom_ = atom("TEXT");
        const std::uint32_t max_request = xcb_get_maximum_request_length(c_) * 4;
        piece_ = std::min(kPieceBytes, std::size_t(max_request) / 2);
        display_ = display;
        started_ = true;
        quit_ = false;
        lost_ = false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (!started_) return;
            quit_ = true;
            const char byte = 0;
            (void)::write(wake_[1], &byte, 1);
        }
        thread_.join();
        xcb_disconnect(c_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        std::lock_guard lock(mutex_);
        c_ = nullptr;
        started_ = false;
        owns_ = false;
        text_.reset();
        pending_.reset();
        transfers_.clear();
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    void run() {
        for (;;) {
            pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(fds, 2, 1000);
            char bytes[64];
            while (::read(wake_[0], bytes, sizeof bytes) > 0) {}
            std::shared_ptr<const std::string> pending;
            {
                std::lock_guard lock(mutex_);
                if (quit_) return;
                pending = pending_;
            }
            if (pending) take_ownership(std::move(pending));
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(c_)) {
                std::lock_guard lock(mutex_);
                owns_ = false;
                lost_ = true;
                return;
            }
            const auto now = SteadyClock::now();
            std::erase_if(transfers_, [&](const Transfer& t) { return t.finished || now - t.last > kTransferIdle; });
            xcb_flush(c_);
        }
    }

    void take_ownership(std::shared_ptr<const std::string> text) {
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
        const bool owns = reply && reply->owner == window_;
        std::free(reply);
        std::lock_guard lock(mutex_);
        // A newer copy may have come meanwhile; it is taken on the next turn.
        if (pending_ == text) pending_.reset();
        text_ = std::move(text);
        owns_ = owns;
    }

    void handle(xcb_generic_event_t* event) {
        switch (event->response_type & 0x7F) {
            case 0: {  // an error: a requestor's window that went away ends its transfer
                const auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
                std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == error->resource_id; });
                break;
            }
            case XCB_SELECTION_CLEAR: {
                const auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
                if (clear->selection == clipboard_) {
                    std::lock_guard lock(mutex_);
                    owns_ = false;
                }
                break;
            }
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                break;
            case XCB_PROPERTY_NOTIFY:
                next_piece(*reinterpret_cast<xcb_property_notify_event_t*>(event));
                break;
            default:
                break;
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        // Obsolete requestors name no property: the target is used.
        const xcb_atom_t property = request.property != xcb_atom_t(XCB_ATOM_NONE) ? request.property : request.target;
        std::shared_ptr<const std::string> text;
        {
            std::lock_guard lock(mutex_);
            if (owns_) text = text_;
        }
        bool served = false;
        if (text && request.selection == clipboard_) {
            if (request.target == targets_) {
                const xcb_atom_t offered[] = {targets_, utf8_, XCB_ATOM_STRING, text_atom_};
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    std::size(offered), offered);
                served = true;
            } else if (request.target == utf8_ || request.target == text_atom_) {
                served = send(request.requestor, property, utf8_, text);
            } else if (request.target == XCB_ATOM_STRING) {
                served = send(request.requestor, property, XCB_ATOM_STRING,
                              std::make_shared<const std::string>(latin1_from_utf8(*text)));
            }
        }
        send_selection_notify(c_, request, served ? property : xcb_atom_t(XCB_ATOM_NONE));
        xcb_flush(c_);
    }

    // Writes the text whole, or announces it as INCR and hands it out in pieces as the
    // requestor deletes the property.
    bool send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::shared_ptr<const std::string> data) {
        if (data->size() <= piece_) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                                std::uint32_t(data->size()), data->data());
            return true;
        }
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &mask);
        const std::uint32_t size = std::uint32_t(std::min<std::size_t>(data->size(), 0xFFFFFFFFu));
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1, &size);
        std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
        transfers_.push_back(Transfer{requestor, property, type, std::move(data), 0, false, SteadyClock::now()});
        return true;
    }

    void next_piece(const xcb_property_notify_event_t& event) {
        if (event.state != XCB_PROPERTY_DELETE) return;
        for (Transfer& t : transfers_) {
            if (t.finished || t.requestor != event.window || t.property != event.atom) continue;
            const std::size_t n = std::min(piece_, t.data->size() - t.offset);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8, std::uint32_t(n),
                                t.data->data() + t.offset);
            t.offset += n;
            t.last = SteadyClock::now();
            if (n == 0) {
                t.finished = true;  // the empty piece closes the transfer
                const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
                xcb_change_window_attributes(c_, t.requestor, XCB_CW_EVENT_MASK, &none);
            }
            xcb_flush(c_);
            return;
        }
    }

    std::mutex mutex_;
    bool started_ = false;
    bool quit_ = false;
    bool lost_ = false;                            // the connection broke
    std::string display_;                          // the display served
    bool owns_ = false;                            // CLIPBOARD is ours, as far as we know
    std::shared_ptr<const std::string> text_;     // what we serve
    std::shared_ptr<const std::string> pending_;  // a copy not yet taken over by the thread
    int wake_[2] = {-1, -1};

    // The thread's own, once started.
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0;
    xcb_atom_t targets_ = 0;
    xcb_atom_t utf8_ = 0;
    xcb_atom_t incr_ = 0;
    xcb_atom_t text_atom_ = 0;
    std::size_t piece_ = kPieceBytes;
    std::vector<Transfer> transfers_;
    std::thread thread_;
};

ClipboardOwnerThread& owner_thread() {
    static ClipboardOwnerThread owner;
    return owner;
}

}  // namespace

bool own_clipboard_text(std::string utf8) { return owner_thread().own(std::move(utf8)); }

std::optional<std::string> owned_clipboard_text() { return owner_thread().owned(); }

}  // namespace plume
