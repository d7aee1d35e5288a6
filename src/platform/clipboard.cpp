// The X11 clipboard reader. Every read opens a connection of its own, with XCB: it
// keeps no process-wide state, so a read on a job's thread never meets the window
// library's Xlib connection, its error handler or its locks. One request is: make a
// hidden window, ask the CLIPBOARD owner to convert the selection to a target into a
// property of that window, wait for its SelectionNotify, then read the property, either
// whole or, when the owner answers with INCR, piece by piece as it writes them (every
// large image takes that road). A window of its own for each request keeps what an
// abandoned transfer still writes away from the next one.
//
// A wait lasts while the owner keeps sending: it ends once the owner has been silent
// for kClipboardIdleTimeout. Waits look at the caller's cancel token every few tens of
// milliseconds, the X server's replies included.
#include "platform/clipboard.h"
#include "platform/xcb_shared.h"

#include <poll.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "image/codec.h"

namespace plume {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a wait goes on before it looks at its cancel token again.
constexpr auto kCancelSlice = std::chrono::milliseconds(50);
// Property data is fetched in pieces of this many 32-bit units (4 MiB).
constexpr std::uint32_t kPropertyPieceUnits = 1 << 20;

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

// The atoms a read uses, interned at its start; the image types follow these.
enum NamedAtom : std::size_t { kClipboardAtom, kTargetsAtom, kIncrAtom, kUtf8Atom, kUriListAtom, kPropertyAtom, kNamedAtoms };
constexpr std::array<const char*, kNamedAtoms> kAtomNames = {
    "CLIPBOARD", "TARGETS", "INCR", "UTF8_STRING", "text/uri-list", "PLUMEDECK_CLIPBOARD"};

// What XCB hands out is freed with free().
struct FreeXcb {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeXcb>;

// What one conversion request came to.
enum class Answer : std::uint8_t {
    Data,       // the owner sent the data
    Refused,    // the owner cannot convert to the target
    Silent,     // the owner sent nothing for kClipboardIdleTimeout
    TooLarge,   // beyond the read limit
    Cancelled,  // the caller cancelled
    Lost,       // the connection to the server broke
};

struct PropertyData {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 8;          // 8, 16 or 32 bits per item
    std::vector<std::uint8_t> bytes;  // items as the server sent them, in host order
};

struct Converted {
    Answer answer = Answer::Data;
    PropertyData data;
};

// Why a read ends on an answer other than data.
ClipboardFailure failure_of(Answer answer) {
    switch (answer) {
        case Answer::Silent: return ClipboardFailure::OwnerSilent;
        case Answer::TooLarge: return ClipboardFailure::TooLarge;
        case Answer::Cancelled: return ClipboardFailure::Cancelled;
        default: return ClipboardFailure::NoImage;  // a server that went away has no clipboard
    }
}

std::string as_text(const PropertyData& data) {
    return std::string(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
}

// A hidden window that receives one request's answer; destroyed with the request, so
// an owner that still writes to it afterwards writes to nothing.
class Requestor {
public:
    Requestor(xcb_connection_t* c, xcb_window_t root) : c_(c), id_(xcb_generate_id(c)) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    ~Requestor() { xcb_destroy_window(c_, id_); }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;
    xcb_window_t id() const { return id_; }

private:
    xcb_connection_t* c_;
    xcb_window_t id_;
};

enum class ReadKind : std::uint8_t { Paste, PlainText };

// One read of the clipboard, over a connection of its own.
class ClipboardRead {
public:
    ClipboardRead(const std::string& display, std::size_t read_limit, const CancelToken& cancel)
        : read_limit_(read_limit), cancel_(cancel) {
        int screen_number = 0;
        c_ = connect_xcb(display.c_str(), &screen_number);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen_number && screens.rem > 1; ++i) xcb_screen_next(&screens);
        root_ = screens.data->root;
    }
    ~ClipboardRead() { xcb_disconnect(c_); }
    ClipboardRead(const ClipboardRead&) = delete;
    ClipboardRead& operator=(const ClipboardRead&) = delete;

    ClipboardPaste run(ReadKind kind) {
        if (cancel_.cancelled()) return ClipboardFailure::Cancelled;
        if (xcb_connection_has_error(c_)) return ClipboardFailure::NoImage;
        if (Answer interned = intern_atoms(); interned != Answer::Data) return failure_of(interned);
        const auto owner = await<xcb_get_selection_owner_reply_t>(
            xcb_get_selection_owner(c_, atoms_[kClipboardAtom]).sequence);
        if (!owner) return failure_of(lost_or_cancelled());
        if (owner->owner == XCB_NONE) return ClipboardFailure::NoImage;

        Converted targets = convert(atoms_[kTargetsAtom]);
        if (targets.answer != Answer::Data && targets.answer != Answer::Refused) return failure_of(targets.answer);
        std::vector<xcb_atom_t> offered;
        if (targets.answer == Answer::Data && targets.data.format == 32) {
            offered.resize(targets.data.bytes.size() / 4);
            std::memcpy(offered.data(), targets.data.bytes.data(), offered.size() * 4);
        }
        // An owner that cannot list its targets may still convert to text.
        const bool unlisted = offered.empty();
        const auto is_offered = [&](xcb_atom_t a) {
            return unlisted || std::find(offered.begin(), offered.end(), a) != offered.end();
        };

        if (kind == ReadKind::Paste && !unlisted) {
            for (std::size_t i = 0; i < kImageTargets.size(); ++i) {
                const xcb_atom_t target = atoms_[kNamedAtoms + i];
                if (!is_offered(target)) continue;
                Converted got = convert(target);
                if (got.answer == Answer::Refused || (got.answer == Answer::Data && got.data.bytes.empty())) continue;
                if (got.answer != Answer::Data) return failure_of(got.answer);
                Result<RgbaImage> decoded = decode_image(got.data.bytes, kImageTargets[i].format);
                if (!decoded) decoded = decode_image(got.data.bytes);  // mislabelled data
                if (cancel_.cancelled()) return ClipboardFailure::Cancelled;
                if (!decoded) continue;
                return ClipboardImage{decoded->width, decoded->height, std::move(decoded->pixels)};
            }
        }

        const std::array<xcb_atom_t, 3> text_targets = {atoms_[kUtf8Atom], XCB_ATOM_STRING, atoms_[kUriListAtom]};
        for (xcb_atom_t target : text_targets) {
            if (target == atoms_[kUriListAtom] && kind != ReadKind::Paste) continue;
            if (!is_offered(target)) continue;
            Converted got = convert(target);
            // A text beyond the bound counts as none: the bound's text speaks of images.
            if (got.answer == Answer::Refused || got.answer == Answer::TooLarge) continue;
            if (got.answer != Answer::Data) return failure_of(got.answer);
            if (target == XCB_ATOM_STRING) return ClipboardText{utf8_from_latin1(as_text(got.data))};
            if (target == atoms_[kUriListAtom]) return ClipboardText{decode_uri_list(as_text(got.data))};
            return ClipboardText{as_text(got.data)};
        }
        return ClipboardFailure::NoImage;
    }

private:
    Answer lost_or_cancelled() const { return cancel_.cancelled() ? Answer::Cancelled : Answer::Lost; }

    // Sleeps until the connection has something to read, for `slice` at most.
    void wait_readable(SteadyClock::duration slice) const {
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
        ::poll(&fd, 1, int(std::max<long long>(ms, 1)));
    }

    // The server's reply to request `sequence`; null when the connection broke, the
    // request failed or the read was cancelled meanwhile.
    template <typename Reply>
    XcbPtr<Reply> await(unsigned int sequence) {
        xcb_flush(c_);
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(c_, sequence, &reply, &error)) {
                std::free(error);
                return XcbPtr<Reply>(static_cast<Reply*>(reply));
            }
            if (xcb_connection_has_error(c_) || cancel_.cancelled()) return nullptr;
            wait_readable(kCancelSlice);
        }
    }

    // Waits for the next event that `match` accepts, dropping the others, until the
    // owner has been silent for the idle timeout.
    template <typename Match>
    Answer wait_for_event(Match match) {
        const auto deadline = SteadyClock::now() + kClipboardIdleTimeout;
        for (;;) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c_)) {
                const XcbPtr<xcb_generic_event_t> event(raw);
                if (match(*event)) return Answer::Data;
            }
            if (xcb_connection_has_error(c_)) return Answer::Lost;
            if (cancel_.cancelled()) return Answer::Cancelled;
            const auto now = SteadyClock::now();
            if (now >= deadline) return Answer::Silent;
            wait_readable(std::min<SteadyClock::duration>(deadline - now, kCancelSlice));
        }
    }

    Answer intern_atoms() {
        std::array<xcb_intern_atom_cookie_t, kNamedAtoms + kImageTargets.size()> cookies{};
        const auto ask = [&](std::size_t i, const char* name) {
            cookies[i] = xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name);
        };
        for (std::size_t i = 0; i < kNamedAtoms; ++i) ask(i, kAtomNames[i]);
        for (std::size_t i = 0; i < kImageTargets.size(); ++i) ask(kNamedAtoms + i, kImageTargets[i].mime);
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            const auto reply = await<xcb_intern_atom_reply_t>(cookies[i].sequence);
            if (!reply) return lost_or_cancelled();
            atoms_[i] = reply->atom;
        }
        return Answer::Data;
    }

    // Reads the whole property (in pieces), deleting it with its last piece. TooLarge
    // when `already` bytes and the property's come past the bound.
    Converted read_property(xcb_window_t window, std::size_t already) {
        Converted out;
        std::uint32_t offset = 0;
        for (;;) {
            const auto reply = await<xcb_get_property_reply_t>(
                xcb_get_property(c_, 1, window, atoms_[kPropertyAtom], XCB_GET_PROPERTY_TYPE_ANY, offset,
                                 kPropertyPieceUnits)
                    .sequence);
            if (!reply) return {lost_or_cancelled(), {}};
            out.data.type = reply->type;
            out.data.format = reply->format == 0 ? 8 : reply->format;
            const std::size_t n = std::size_t(xcb_get_property_value_length(reply.get()));
            if (already + out.data.bytes.size() + n + reply->bytes_after > read_limit_) return {Answer::TooLarge, {}};
            const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
            out.data.bytes.insert(out.data.bytes.end(), bytes, bytes + n);
            if (reply->bytes_after == 0) break;
            offset += std::uint32_t(n / 4);
        }
        return out;
    }

    Converted convert(xcb_atom_t target) {
        const Requestor window(c_, root_);
        const xcb_atom_t property = atoms_[kPropertyAtom];
        xcb_convert_selection(c_, window.id(), atoms_[kClipboardAtom], target, property, XCB_CURRENT_TIME);
        xcb_flush(c_);

        xcb_atom_t answered_in = XCB_ATOM_NONE;
        const Answer answered = wait_for_event([&](const xcb_generic_event_t& e) {
            if ((e.response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
            if (notify.requestor != window.id() || notify.target != target) return false;
            answered_in = notify.property;
            return true;
        });
        if (answered != Answer::Data) return {answered, {}};
        if (answered_in == XCB_ATOM_NONE) return {Answer::Refused, {}};

        Converted first = read_property(window.id(), 0);
        if (first.answer != Answer::Data || first.data.type != atoms_[kIncrAtom]) return first;
        // INCR: the owner announces a lower bound of the size, and deleting the property
        // (read_property did) asks for the first piece; each piece arrives as a new value
        // of the property, and an empty one ends the data.
        if (first.data.bytes.size() >= 4) {
            std::uint32_t announced = 0;
            std::memcpy(&announced, first.data.bytes.data(), 4);
            if (announced > read_limit_) return {Answer::TooLarge, {}};
        }
        Converted whole;
        whole.data.type = XCB_ATOM_NONE;
        for (;;) {
            const Answer more = wait_for_event([&](const xcb_generic_event_t& e) {
                if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
                const auto& changed = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return changed.window == window.id() && changed.atom == property &&
                       changed.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (more != Answer::Data) return {more, {}};
            Converted piece = read_property(window.id(), whole.data.bytes.size());
            if (piece.answer != Answer::Data) return piece;
            if (piece.data.bytes.empty()) break;
            if (whole.data.type == XCB_ATOM_NONE) {
                whole.data.type = piece.data.type;
                whole.data.format = piece.data.format;
            }
            whole.data.bytes.insert(whole.data.bytes.end(), piece.data.bytes.begin(), piece.data.bytes.end());
        }
        return whole;
    }

    std::size_t read_limit_;
    const CancelToken& cancel_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::array<xcb_atom_t, kNamedAtoms + kImageTargets.size()> atoms_{};
};

class X11Clipboard final : public SystemClipboard {
public:
    X11Clipboard(std::string display, std::size_t read_limit) : display_(std::move(display)), read_limit_(read_limit) {}

    ClipboardPaste read_paste(const CancelToken& cancel) const override {
        // Our own text needs no question to the server.
        if (std::optional<std::string> own = owned_clipboard_text()) return ClipboardText{std::move(*own)};
        ClipboardRead read(display_, read_limit_, cancel);
        return read.run(ReadKind::Paste);
    }

    std::optional<std::string> plain_text() const override {
        if (std::optional<std::string> own = owned_clipboard_text()) return own;
        const CancelToken never;
        ClipboardRead read(display_, read_limit_, never);
        ClipboardPaste got = read.run(ReadKind::PlainText);
        if (auto* text = std::get_if<ClipboardText>(&got)) return std::move(text->utf8);
        return std::nullopt;
    }

private:
    const std::string display_;
    const std::size_t read_limit_;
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

xcb_connection_t* connect_xcb(const char* display, int* screen) {
    static std::mutex connecting;
    std::lock_guard lock(connecting);
    return xcb_connect(display, screen);
}

std::string_view clipboard_failure_text(ClipboardFailure failure) {
    switch (failure) {
        case ClipboardFailure::NoImage: return kClipboardNoImageText;
        case ClipboardFailure::OwnerSilent: return kClipboardOwnerSilentText;
        case ClipboardFailure::TooLarge: return kClipboardTooLargeText;
        case ClipboardFailure::Cancelled: return {};
    }
    return kClipboardNoImageText;
}

std::unique_ptr<SystemClipboard> open_system_clipboard(std::size_t read_limit) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    // Each read connects anew; one connection now tells whether there is a server.
    xcb_connection_t* c = connect_xcb(name, nullptr);
    const bool reachable = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (!reachable) return nullptr;
    return std::make_unique<X11Clipboard>(name, read_limit);
}

}  // namespace plume
