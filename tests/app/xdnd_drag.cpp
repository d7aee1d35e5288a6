// A drag source for the window tests: drops files on a window through the XDND
// protocol, as a file manager does.
//
//   xdnd_drag <target window id> <root x> <root y> <file>...
//
// It owns XdndSelection, sends XdndEnter, XdndPosition (waiting for XdndStatus) and
// XdndDrop to the target, serves the files as text/uri-list and waits for XdndFinished.
// Exit code 0 when the target finished the drop, 1 when it refused or fell silent, 2
// on bad arguments or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/wait.h"

namespace {

// How long the target may take to answer, as long as any wait of the tests.
const auto kTimeout = plume::testing::wait_deadline();

// Builds a file URI by percent-encoding every byte of the path except letters, digits and / - _ .
// ~. A space becomes %20, and the UTF-8 bytes C3 A9 become %C3%A9.
std::string uri_for(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            // The high nibble, then the low nibble, each as an upper-case hex digit.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Holds the one connection, the source and target windows, the interned XDND atoms, the URI list
// text served on request, and the negotiated protocol version.
struct Session {
    Display* display = nullptr;
    Window source = None;
    Window target = None;
    Atom aware, enter, position, status, drop, finished, selection, uri_list, action_copy;
    std::string uri_list_text;
    // Lowered in main to the target's XdndAware version when that is smaller.
    long version = 5;

    // Every XDND client message carries the source window in l[0]; the other four longs depend on
    // the message type.
    void send(Atom type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
    }

    // Answers requests for the selection while waiting for a client message of `type`.
    bool wait_for(Atom type, XEvent& out) {
        // While waiting, selection requests must be answered, because the target asks for the data
        // during the drop and may not reply until it gets it. Events of any other kind are
        // dropped.
        const auto end = std::chrono::steady_clock::now() + kTimeout;
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == SelectionRequest) {
                    serve(event.xselectionrequest);
                } else if (event.type == ClientMessage && event.xclient.message_type == type) {
                    out = event;
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Only the target's answer ends the wait early; other events just loop.
            if (left.count() <= 0) return false;
            // Sleeps until the connection has data or the time is up. Adding 1 ms covers the
            // truncation of `left` to whole milliseconds, so poll does not wake just before the
            // deadline.
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, int(left.count()) + 1);
        }
    }

    void serve(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        // Only a request for XdndSelection as text/uri-list with a property to write into is
        // served. Any other request gets a SelectionNotify with property None, which is a refusal.
        if (request.selection == selection && request.target == uri_list && request.property != None) {
            XChangeProperty(display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uri_list_text.data()), int(uri_list_text.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: xdnd_drag <window id> <root x> <root y> <file>...\n");
        return 2;
    }
    Session s;
    s.display = XOpenDisplay(nullptr);
    if (!s.display) {
        std::fprintf(stderr, "xdnd_drag: cannot open the display\n");
        return 2;
    }
    // Base 0 accepts a decimal id or a 0x-prefixed hex id.
    s.target = Window(std::strtoul(argv[1], nullptr, 0));
    const long x = std::strtol(argv[2], nullptr, 10);
    const long y = std::strtol(argv[3], nullptr, 10);
    // Each URI ends with CR LF, as text/uri-list requires.
    for (int i = 4; i < argc; ++i) s.uri_list_text += uri_for(argv[i]) + "\r\n";

    s.aware = XInternAtom(s.display, "XdndAware", False);
    s.enter = XInternAtom(s.display, "XdndEnter", False);
    s.position = XInternAtom(s.display, "XdndPosition", False);
    s.status = XInternAtom(s.display, "XdndStatus", False);
    s.drop = XInternAtom(s.display, "XdndDrop", False);
    s.finished = XInternAtom(s.display, "XdndFinished", False);
    s.selection = XInternAtom(s.display, "XdndSelection", False);
    s.uri_list = XInternAtom(s.display, "text/uri-list", False);
    s.action_copy = XInternAtom(s.display, "XdndActionCopy", False);

    // The protocol version is the lower of the target's and ours.
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The first atom of XdndAware holds the version the target speaks. If the property is missing
    // or empty, the target takes no drops.
    if (XGetWindowProperty(s.display, s.target, s.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success || count == 0) {
        std::fprintf(stderr, "xdnd_drag: the target window takes no drops\n");
        return 1;
    }
    s.version = std::min(5L, long(*reinterpret_cast<Atom*>(data)));
    XFree(data);

    // The 1×1 window is never mapped. It exists only to own the selection and to name the source
    // in the messages.
    s.source = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(s.display, s.selection, s.source, CurrentTime);
    // Taking the selection can fail without an error, so ownership is checked by reading it back.
    if (XGetSelectionOwner(s.display, s.selection) != s.source) {
        std::fprintf(stderr, "xdnd_drag: cannot own XdndSelection\n");
        return 1;
    }

    XEvent event;
    // XdndEnter puts the version in the top byte of l[1]. Bit 0 stays clear, so at most three
    // types are offered, here only text/uri-list in l[2].
    s.send(s.enter, s.version << 24, long(s.uri_list), None, None);
    // The position packs root x into the high 16 bits and y into the low 16 bits; (300, 200) gives
    // 0x012C00C8. It asks for the copy action.
    s.send(s.position, 0, (x << 16) | (y & 0xFFFF), CurrentTime, long(s.action_copy));
    if (!s.wait_for(s.status, event)) {
        std::fprintf(stderr, "xdnd_drag: no XdndStatus\n");
        return 1;
    }
    // Bit 0 of XdndStatus l[1] is set only when the target will accept a drop at this position.
    if ((event.xclient.data.l[1] & 1) == 0) {
        std::fprintf(stderr, "xdnd_drag: the target refused the drop\n");
        return 1;
    }
    // The drop carries the timestamp in l[2]; the target then requests the selection, which
    // wait_for serves.
    s.send(s.drop, 0, CurrentTime, None, None);
    if (!s.wait_for(s.finished, event)) {
        std::fprintf(stderr, "xdnd_drag: no XdndFinished\n");
        return 1;
    }
    XDestroyWindow(s.display, s.source);
    XCloseDisplay(s.display);
    return 0;
}
