#pragma once
// What every XCB client of the program shares: the clipboard reader, the program's
// CLIPBOARD owner (clipboard_owner.cpp) and the tests' owners.

#include <xcb/xcb.h>

namespace plume {

// xcb_connect, one call at a time: the connection's authorisation is looked up through
// libXau, whose XauFileName writes a buffer of its own (when $XAUTHORITY is unset), so
// connections made on two threads at once would race. `screen` may be null.
xcb_connection_t* connect_xcb(const char* display, int* screen);

// Tells the requestor that its request is answered in `property`, or refused when
// `property` is XCB_ATOM_NONE.
inline void send_selection_notify(xcb_connection_t* c, const xcb_selection_request_event_t& request,
                                  xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

}  // namespace plume
