// The X11 clipboard reader. One request is: ask the CLIPBOARD owner to convert the
// selection to a target into a property of our own hidden window, wait for its
// SelectionNotify, then read the property, either whole or, when the owner answers
// with INCR, chunk by chunk as it writes them (every large image takes that road).
// All requests of one paste share its deadline, however the owner paces its answers.
#include "platform/clipboard.h"

#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "image/codec.h"

// Xlib last: its macros (Status, None, Bool, ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace plume {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long an owner may stay silent before the request is given up, within the
// paste's overall deadline.
constexpr auto kOwnerTimeout = std::chrono::milliseconds(1000);

// The deadline of the paste under way, in steady-clock ticks; 0 while none is.
std::atomic<SteadyClock::rep> g_paste_deadline{0};

// When the reads that start now must end.
SteadyClock::time_point read_deadline() {
    const SteadyClock::rep ticks = g_paste_deadline.load();
    if (ticks != 0) return SteadyClock::time_point(SteadyClock::duration(ticks));
    return SteadyClock::now() + kPasteDeadline;
}
// An owner that fell silent is not asked again for this long, so that one paste (its
// image, then its text) waits for it once.
constexpr auto kSilentOwnerPause = std::chrono::milliseconds(3000);
// Property data is fetched in pieces of this many 32-bit units (4 MiB).
constexpr long kPropertyChunkUnits = 1 << 20;

struct ImageTarget {
    const char* mime;
    ImageFormat format;
};
// In the order of preference: PNG first, then the other types our decoder reads.
constexpr std::array<ImageTarget, 6> kImageTargets = {{
    {"image/png", ImageFormat::Png},
    {"image/jpeg", ImageFormat::Jpeg},
    {"image/webp", ImageFormat::WebP},
    {"image/gif", ImageFormat::Gif},
    {"image/bmp", ImageFormat::Bmp},
    {"image/x-bmp", ImageFormat::Bmp},
}};

struct PropertyData {
    Atom type = None;
    int format = 8;                   // 8, 16 or 32 bits per item
    std::vector<std::uint8_t> bytes;  // 32-bit items as host-order uint32, 16-bit as uint16
};

class X11Clipboard final : public SystemClipboard {
public:
    X11Clipboard(Display* display, std::size_t read_limit) : display_(display), read_limit_(read_limit) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        incr_ = atom("INCR");
        utf8_ = atom("UTF8_STRING");
        string_ = XA_STRING;
        uri_list_ = atom("text/uri-list");
        property_ = atom("PLUMEDECK_CLIPBOARD");
        for (std::size_t i = 0; i < kImageTargets.size(); ++i) image_atoms_[i] = atom(kImageTargets[i].mime);
    }
    ~X11Clipboard() override {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    std::optional<ClipboardImage> image() override {
        // Our own text is no image, and needs no question to the server.
        if (owned_clipboard_text()) return std::nullopt;
        deadline_ = read_deadline();
        const std::vector<Atom> offered = offered_targets();
        for (std::size_t i = 0; i < kImageTargets.size(); ++i) {
            if (!contains(offered, image_atoms_[i])) continue;
            std::optional<PropertyData> data = convert(image_atoms_[i]);
            if (!data || data->bytes.empty()) continue;
            Result<RgbaImage> decoded = decode_image(data->bytes, kImageTargets[i].format);
            if (!decoded) decoded = decode_image(data->bytes);  // mislabelled data
            if (!decoded) continue;
            return ClipboardImage{decoded->width, decoded->height, std::move(decoded->pixels)};
        }
        return std::nullopt;
    }

    std::optional<std::string> text() override { return read_text(true); }
    std::optional<std::string> plain_text() override { return read_text(false); }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    std::optional<std::string> read_text(bool with_uri_list) {
        if (std::optional<std::string> own = owned_clipboard_text()) return own;
        deadline_ = read_deadline();
        const std::vector<Atom> offered = offered_targets();
        // An owner that cannot list its targets may still convert to text.
        const bool unlisted = offered.empty();
        if (unlisted || contains(offered, utf8_)) {
            if (std::optional<PropertyData> data = convert(utf8_)) return as_text(*data);
        }
        if (unlisted || contains(offered, string_)) {
            if (std::optional<PropertyData> data = convert(string_)) return utf8_from_latin1(as_text(*data));
        }
        if (with_uri_list && (unlisted || contains(offered, uri_list_))) {
            if (std::optional<PropertyData> data = convert(uri_list_)) return decode_uri_list(as_text(*data));
        }
        return std::nullopt;
    }

    static bool contains(const std::vector<Atom>& atoms, Atom a) {
        for (Atom x : atoms) if (x == a) return true;
        return false;
    }

    static std::string as_text(const PropertyData& data) {
        return std::string(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
    }

    std::vector<Atom> offered_targets() {
        std::vector<Atom> atoms;
        std::optional<PropertyData> data = convert(targets_);
        if (!data || data->format != 32) return atoms;
        const std::size_t n = data->bytes.size() / 4;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t value = 0;
            std::memcpy(&value, data->bytes.data() + i * 4, 4);
            atoms.push_back(Atom(value));
        }
        return atoms;
    }

    // Waits for the next event that `match` accepts, dropping the others, until the
    // deadline passes.
    template <typename Match>
    bool wait_for(XEvent& event, SteadyClock::time_point deadline, Match match) {
        for (;;) {
            while (XPending(display_) > 0) {
                XNextEvent(display_, &event);
                if (match(event)) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, int(left.count()) + 1);
        }
    }

    // Forgets whatever earlier, abandoned requests may still deliver.
    void drop_pending_events() {
        XSync(display_, False);
        XEvent event;
        while (XPending(display_) > 0) XNextEvent(display_, &event);
        XDeleteProperty(display_, window_, property_);
    }

    // Reads the whole property (in pieces) and deletes it. False when it grows past the
    // bound or cannot be read.
    bool read_property(PropertyData& out, std::size_t already) {
        long offset = 0;
        for (;;) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, window_, property_, offset, kPropertyChunkUnits, False,
                                   AnyPropertyType, &type, &format, &count, &after, &data) != Success) {
                return false;
            }
            out.type = type;
            out.format = format == 0 ? 8 : format;
            const std::size_t item_bytes = std::size_t(out.format / 8);
            if (already + out.bytes.size() + count * item_bytes + after > read_limit_) {
                if (data) XFree(data);
                XDeleteProperty(display_, window_, property_);
                return false;
            }
            if (data && count > 0) {
                if (out.format == 8) {
                    out.bytes.insert(out.bytes.end(), data, data + count);
                } else if (out.format == 16) {
                    const auto* items = reinterpret_cast<const short*>(data);
                    for (unsigned long i = 0; i < count; ++i) {
                        const auto v = std::uint16_t(items[i]);
                        out.bytes.insert(out.bytes.end(), reinterpret_cast<const std::uint8_t*>(&v),
                                         reinterpret_cast<const std::uint8_t*>(&v) + 2);
                    }
                } else {
                    // Xlib hands 32-bit items over as longs.
                    const auto* items = reinterpret_cast<const long*>(data);
                    for (unsigned long i = 0; i < count; ++i) {
                        const auto v = std::uint32_t(items[i]);
                        out.bytes.insert(out.bytes.end(), reinterpret_cast<const std::uint8_t*>(&v),
                                         reinterpret_cast<const std::uint8_t*>(&v) + 4);
                    }
                }
            }
            if (data) XFree(data);
            if (after == 0) break;
            offset += long(count * item_bytes / 4);
        }
        XDeleteProperty(display_, window_, property_);
        return true;
    }

    // The end of the wait for the owner's next answer.
    SteadyClock::time_point silence_deadline() const {
        return std::min(SteadyClock::now() + kOwnerTimeout, deadline_);
    }

    std::optional<PropertyData> convert(Atom target) {
        if (SteadyClock::now() >= deadline_) return std::nullopt;
        const Window owner = XGetSelectionOwner(display_, clipboard_);
        if (owner == None) return std::nullopt;
        if (owner == silent_owner_ && SteadyClock::now() - silent_since_ < kSilentOwnerPause) return std::nullopt;
        std::optional<PropertyData> data = request(target);
        if (timed_out_) {
            silent_owner_ = owner;
            silent_since_ = SteadyClock::now();
        }
        return data;
    }

    std::optional<PropertyData> request(Atom target) {
        timed_out_ = false;
        drop_pending_events();
        XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
        XFlush(display_);

        XEvent event;
        const bool answered = wait_for(event, silence_deadline(), [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                   e.xselection.selection == clipboard_ && e.xselection.target == target;
        });
        if (!answered) {
            timed_out_ = true;
            return std::nullopt;
        }
        if (event.xselection.property == None) return std::nullopt;

        PropertyData first;
        if (!read_property(first, 0)) return std::nullopt;
        if (first.type != incr_) return first;

        // INCR: deleting the property (read_property did) asks for the first chunk; each
        // chunk arrives as a new value of the property, and an empty one ends the data.
        PropertyData whole;
        whole.type = None;
        for (;;) {
            const bool more = wait_for(event, silence_deadline(), [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window_ &&
                       e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
            });
            if (!more) {
                timed_out_ = true;
                return std::nullopt;
            }
            PropertyData chunk;
            if (!read_property(chunk, whole.bytes.size())) return std::nullopt;
            if (chunk.bytes.empty()) break;
            if (whole.type == None) {
                whole.type = chunk.type;
                whole.format = chunk.format;
            }
            whole.bytes.insert(whole.bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
        }
        return whole;
    }

    Display* display_ = nullptr;
    std::size_t read_limit_ = kClipboardReadLimit;
    Window window_ = None;
    Atom clipboard_ = None;
    Atom targets_ = None;
    Atom incr_ = None;
    Atom utf8_ = None;
    Atom string_ = None;
    Atom uri_list_ = None;
    Atom property_ = None;
    std::array<Atom, kImageTargets.size()> image_atoms_{};
    SteadyClock::time_point deadline_{};  // of the reads under way
    bool timed_out_ = false;             // the last request found no answer in time
    Window silent_owner_ = None;         // the owner that last fell silent, and when
    SteadyClock::time_point silent_since_{};
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::string decode_uri_list(const std::string& uri_list) {
    std::string out;
    std::size_t start = 0;
    while (start < uri_list.size()) {
        std::size_t end = uri_list.find('\n', start);
        if (end == std::string::npos) end = uri_list.size();
        std::string_view line(uri_list.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        constexpr std::string_view kFile = "file://";
        constexpr std::string_view kLocalhost = "localhost/";
        if (line.substr(0, kFile.size()) == kFile) {
            std::string_view rest = line.substr(kFile.size());
            if (rest.substr(0, kLocalhost.size()) == kLocalhost) rest.remove_prefix(kLocalhost.size() - 1);
            out.append(kFile).append(percent_decoded(rest));
        } else {
            out.append(line);
        }
        out.push_back('\n');
    }
    return out;
}

std::string utf8_from_latin1(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1) append_utf8(out, char32_t(static_cast<unsigned char>(c)));
    return out;
}

std::string latin1_from_utf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : decode_utf8(utf8)) out.push_back(c <= 0xFF ? char(c) : '?');
    return out;
}

void start_clipboard_paste() {
    g_paste_deadline.store((SteadyClock::now() + kPasteDeadline).time_since_epoch().count());
}

void end_clipboard_paste() { g_paste_deadline.store(0); }

std::unique_ptr<SystemClipboard> open_system_clipboard(std::size_t read_limit) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* display = XOpenDisplay(name);
    if (!display) return nullptr;
    return std::make_unique<X11Clipboard>(display, read_limit);
}

}  // namespace plume
