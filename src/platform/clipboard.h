#pragma once
// The system clipboard, read on demand: an image (decoded to RGBA) and a text. The X11
// reader talks to the CLIPBOARD owner over a display connection of its own (the window
// library keeps its own), blocks the calling thread for at most about a second per
// request and bounds what it takes in. Tests hand the program a fake instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
    // The clipboard's text (UTF-8), or none when there is none or it cannot be read.
    virtual std::optional<std::string> text() = 0;
};

// At most this much is taken from the clipboard owner for one request.
inline constexpr std::size_t kClipboardReadLimit = std::size_t(256) << 20;

// The X11 clipboard of the display named by $DISPLAY, or nullptr when no display can
// be opened. Data beyond `read_limit` bytes for one request is refused.
std::unique_ptr<SystemClipboard> open_system_clipboard(std::size_t read_limit = kClipboardReadLimit);

// The file paths of a text/uri-list with its percent escapes decoded, one a line as
// "file://<path>"; comment lines are left out and other addresses kept as they are.
std::string decode_uri_list(const std::string& uri_list);

}  // namespace plume
