#pragma once
// The system clipboard, read on demand: an image (decoded to RGBA) and a text. The X11
// reader talks to the CLIPBOARD owner over a display connection of its own (the window
// library keeps its own), blocks the calling thread until the paste's deadline at most
// and bounds what it takes in. Tests hand the program a fake instead.
//
// The program also owns CLIPBOARD with a text of its own (copy and cut in a text
// input): a thread with a connection of its own answers the other programs until one
// of them takes the clipboard, and our own readers take that text at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plume {

// The clipboard's picture as the reader hands it over: 8-bit straight RGBA, rows top
// to bottom. A well-formed image has width × height × 4 bytes; users of it check.
struct ClipboardImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    // The image on the clipboard, or none (no owner, no image type we can decode, an
    // owner that does not answer in time, data beyond the size bound).
    virtual std::optional<ClipboardImage> image() = 0;
    // The clipboard's text (UTF-8), or none when there is none or it cannot be read:
    // plain text, else a file manager's list of files (text/uri-list, decoded).
    virtual std::optional<std::string> text() = 0;
    // Only plain text (UTF8_STRING, else STRING), what a text input pastes.
    virtual std::optional<std::string> plain_text() { return text(); }
};

// At most this much is taken from the clipboard owner for one request.
inline constexpr std::size_t kClipboardReadLimit = std::size_t(256) << 20;

// Every read of one paste, of every reader, ends by this long after the paste began:
// an owner that answers slowly or never cannot hold the window longer.
inline constexpr std::chrono::milliseconds kPasteDeadline{2000};

// Begins one paste (the paste shortcut was pressed): until end_clipboard_paste(), the
// reads of all readers share the deadline kPasteDeadline from now. A read outside a
// paste has that long for itself. Both are called on the UI thread.
void start_clipboard_paste();
void end_clipboard_paste();

// Makes the program own CLIPBOARD on the display named by $DISPLAY with `utf8` (copy,
// cut), served as UTF8_STRING and STRING (in pieces to large requests) until another
// program takes the clipboard. Returns at once; false without a display.
bool own_clipboard_text(std::string utf8);
// The text the program serves while it still owns CLIPBOARD; none once another
// program took it (or before any copy).
std::optional<std::string> owned_clipboard_text();

// The X11 clipboard of the display named by $DISPLAY, or nullptr when no display can
// be opened. Data beyond `read_limit` bytes for one request is refused.
std::unique_ptr<SystemClipboard> open_system_clipboard(std::size_t read_limit = kClipboardReadLimit);

// The file paths of a text/uri-list with its percent escapes decoded, one a line as
// "file://<path>"; comment lines are left out and other addresses kept as they are.
std::string decode_uri_list(const std::string& uri_list);

// Latin-1 bytes (the STRING type of X selections) as UTF-8.
std::string utf8_from_latin1(std::string_view latin1);
// UTF-8 as Latin-1 for STRING requestors: characters beyond U+00FF become '?'.
std::string latin1_from_utf8(std::string_view utf8);

}  // namespace plume
