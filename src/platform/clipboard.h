#pragma once
// The system clipboard, read on demand. A paste reads an image (decoded to RGBA), else
// a text; a text input's paste reads plain text only. The X11 reader opens a display
// connection of its own for every read (the window library keeps its own), so a paste
// may be read on a background thread while the UI thread works; a read waits for the
// owner as long as it keeps sending, gives up once it stops for kClipboardIdleTimeout,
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
#include <variant>
#include <vector>

#include "base/cancel.h"

namespace plume {

// At most this much is taken from the clipboard owner for one request.
inline constexpr std::size_t kClipboardReadLimit = std::size_t(256) << 20;

// A read ends when the owner has sent nothing for this long: no answer to a request,
// or no next piece of a transfer in pieces (INCR). An owner that keeps sending is
// waited for, however long the whole takes.
inline constexpr std::chrono::milliseconds kClipboardIdleTimeout{5000};

// The status texts of a paste that found nothing to paste.
inline constexpr std::string_view kClipboardNoImageText = "Clipboard has no image";
inline constexpr std::string_view kClipboardOwnerSilentText = "The clipboard's owner did not send its data in time";
inline constexpr std::string_view kClipboardTooLargeText = "The clipboard's image is too large (over 256 MiB)";
static_assert(kClipboardReadLimit == std::size_t(256) << 20, "kClipboardTooLargeText names the bound");

// The clipboard's picture as the reader hands it over: 8-bit straight RGBA, rows top
// to bottom. A well-formed image has width × height × 4 bytes; users of it check.
struct ClipboardImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The clipboard's text (UTF-8): plain text, else a file manager's list of files
// (text/uri-list, decoded by decode_uri_list).
struct ClipboardText {
    std::string utf8;
};

// Why a read brought nothing.
enum class ClipboardFailure : std::uint8_t {
    NoImage,      // neither an image nor a text: no owner, or only other types
    OwnerSilent,  // the owner sent nothing for kClipboardIdleTimeout
    TooLarge,     // the image is beyond the read limit
    Cancelled,    // the caller cancelled the read
};

// The status text of a failure; empty for Cancelled, which the user asked for.
std::string_view clipboard_failure_text(ClipboardFailure failure);

// What a paste's read found.
using ClipboardPaste = std::variant<ClipboardImage, ClipboardText, ClipboardFailure>;

class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    // The paste's read: the image when the owner lists an image type our decoder
    // reads (PNG first), else the text, else why there is neither. Our own copied text
    // is taken at once. Any thread may call it, also while another read or
    // plain_text() runs; it returns within about 50 ms once `cancel` is raised (with
    // Cancelled; a picture being decoded is finished first). The object must outlive
    // the call.
    virtual ClipboardPaste read_paste(const CancelToken& cancel) const = 0;
    // Only plain text (UTF8_STRING, else STRING), what a text input pastes; none when
    // there is none or it cannot be read. Bounded as read_paste() is, without a cancel.
    virtual std::optional<std::string> plain_text() const = 0;
};

// Makes the program own CLIPBOARD on the display named by $DISPLAY with `utf8` (copy,
// cut), served as UTF8_STRING and STRING (in pieces to large requests) until another
// program takes the clipboard. Returns at once; false without a display.
bool own_clipboard_text(std::string utf8);
// The text the program serves while it still owns CLIPBOARD; none once another
// program took it (or before any copy).
std::optional<std::string> owned_clipboard_text();

// The X11 clipboard of the display named by $DISPLAY (read when it is opened), or
// nullptr when no display can be opened there. Data beyond `read_limit` bytes for one
// request is refused (an image as TooLarge, a text as if it were not offered).
std::unique_ptr<SystemClipboard> open_system_clipboard(std::size_t read_limit = kClipboardReadLimit);

// The file paths of a text/uri-list with its percent escapes decoded, one a line as
// "file://<path>"; comment lines are left out and other addresses kept as they are.
std::string decode_uri_list(const std::string& uri_list);

// Latin-1 bytes (the STRING type of X selections) as UTF-8.
std::string utf8_from_latin1(std::string_view latin1);
// UTF-8 as Latin-1 for STRING requestors: characters beyond U+00FF become '?'.
std::string latin1_from_utf8(std::string_view utf8);

}  // namespace plume
