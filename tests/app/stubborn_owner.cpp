// A clipboard owner that misbehaves, for the window tests:
//
//   stubborn_owner silent     owns CLIPBOARD and answers no request at all
//   stubborn_owner trickle    offers image/png and sends it as INCR, one byte every 0.9 s
//
// It runs until it is killed or another program takes CLIPBOARD. Exit code 2 on bad
// arguments or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBytePace = std::chrono::milliseconds(900);

// Tracks one incremental transfer per image/png request. waiting_for_delete stays true until the
// requestor deletes the property, and next is the earliest time the following byte may be written.
struct Trickle {
    Window requestor = None;
    Atom property = None;
    long sent = 0;
    // It starts true because the requestor must first delete the INCR announcement before any byte
    // is sent.
    bool waiting_for_delete = true;
    Clock::time_point next{};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string mode = argv[1];
    if (mode != "silent" && mode != "trickle") return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    // This is an unmapped 1x1 window, there only so something can own the selection.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom png = XInternAtom(display, "image/png", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    // The sync makes ownership take effect before the loop starts waiting.
    XSync(display, False);

    std::vector<Trickle> trickles;
    for (;;) {
        // Waits at most 200 ms, or less when an armed transfer's next byte falls due sooner. The
        // wait is clamped to 0 when a byte is already overdue.
        int timeout = 200;
        for (const Trickle& t : trickles) {
            if (t.waiting_for_delete) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.next - Clock::now()).count();
            timeout = std::max(0, std::min(timeout, int(left)));
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, timeout);
        // The loop drains every queued event after the poll, not just one, so events already
        // buffered by Xlib are handled.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Losing CLIPBOARD ends the program with code 0 in both modes, because this check
            // comes before silent mode skips events.
            if (event.type == SelectionClear) return 0;
            // In silent mode requests get no SelectionNotify reply at all.
            if (mode == "silent") continue;
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& r = event.xselectionrequest;
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.display = display;
                reply.requestor = r.requestor;
                reply.selection = r.selection;
                reply.target = r.target;
                reply.time = r.time;
                reply.property = r.property;
                if (r.target == targets) {
                    const long offered[] = {long(targets), long(png)};
                    // The offer list is given as longs, since format 32 data is passed as long in
                    // Xlib.
                    XChangeProperty(display, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(offered), 2);
                } else if (r.target == png) {
                    // Listening for property changes on the requestor's window is what reveals
                    // each deletion of the property.
                    XSelectInput(display, r.requestor, PropertyChangeMask);
                    const long size = 1000;
                    // The INCR type with a size of 1000 announces an incremental transfer. Only
                    // one-byte chunks follow, and no empty closing chunk is ever written, so the
                    // transfer never finishes.
                    XChangeProperty(display, r.requestor, r.property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    trickles.push_back(Trickle{r.requestor, r.property, 0, true, {}});
                } else {
                    // Any other target is refused by replying with property None.
                    reply.property = None;
                }
                XSendEvent(display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
                XFlush(display);
            } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                for (Trickle& t : trickles) {
                    // A deletion on a tracked window and property pair arms that transfer's next
                    // byte 0.9 s later.
                    if (t.requestor == event.xproperty.window && t.property == event.xproperty.atom) {
                        t.waiting_for_delete = false;
                        t.next = Clock::now() + kBytePace;
                    }
                }
            }
        }
        const auto now = Clock::now();
        for (Trickle& t : trickles) {
            if (t.waiting_for_delete || now < t.next) continue;
            const unsigned char byte = 0x89;  // the first byte of every PNG, then more of it
            // Each chunk replaces the property with one byte, then waits for the requestor to
            // delete it again.
            XChangeProperty(display, t.requestor, t.property, png, 8, PropModeReplace, &byte, 1);
            XFlush(display);
            ++t.sent;
            t.waiting_for_delete = true;
        }
    }
}
