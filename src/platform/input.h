#pragma once
// The input of one frame as plain records. The window layer collects them from its
// callbacks (InputCollector); tests build them by hand. The same records feed the
// toolkit's own input state (imgui_input.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/geometry.h"

namespace plume {

// Logical keys: letters and the punctuation keys follow the keyboard layout, not the
// physical position of the key.
enum class Key : std::uint16_t {
    Unknown = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Escape, Enter, Tab, Backspace, Insert, Delete,
    ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
    PageUp, PageDown, Home, End, Space,
    OpenBracket, CloseBracket, Minus, Equals, Comma, Period, Slash, Backslash,
    Semicolon, Apostrophe, Backtick,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Count
};

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool super = false;
    // The platform's command modifier: Ctrl on this platform.
    bool command() const { return ctrl; }
    bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
    Key key = Key::Unknown;
    bool pressed = false;  // false: released
    bool repeat = false;   // an automatic repeat of a held key (pressed is then true)
    Modifiers modifiers;
    bool operator==(const KeyEvent&) const = default;
};

// Typed text (UTF-8), one or more characters.
struct TextEvent {
    std::string text;
    bool operator==(const TextEvent&) const = default;
};

// A paste: the clipboard's text when the paste shortcut was pressed (empty when the
// clipboard held no text).
struct PasteEvent {
    std::string text;
    bool operator==(const PasteEvent&) const = default;
};

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2, Extra1 = 3, Extra2 = 4 };
inline constexpr std::size_t kPointerButtonCount = 5;

struct PointerButtonEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = false;  // false: released
    ScreenPoint pos;       // where the pointer was when the button changed
    Modifiers modifiers;
    bool operator==(const PointerButtonEvent&) const = default;
};

using InputEvent = std::variant<KeyEvent, TextEvent, PasteEvent, PointerButtonEvent>;

// Scroll distances are in screen points; one notch of a wheel is this many points.
inline constexpr float kScrollPointsPerLine = 50.0f;

struct FrameInput {
    std::vector<InputEvent> events;         // in arrival order since the previous frame
    std::optional<ScreenPoint> pointer;     // hover position; none while outside the window
    ScreenPoint pointer_delta;              // pointer movement since the previous frame
    std::array<bool, kPointerButtonCount> buttons_down{};  // state at the end of the frame's input
    ScreenPoint scroll;                     // scroll since the previous frame, points; +y scrolls up
    float zoom_factor = 1.0f;               // pinch zoom of the frame; 1 without a pinch
    Modifiers modifiers;                    // state at the end of the frame's input
    std::vector<std::filesystem::path> dropped_files;  // dropped onto the window this frame
    std::vector<std::filesystem::path> hovered_files;  // being dragged over the window
    bool focused = true;                    // the window has the keyboard focus
    bool close_requested = false;           // the user asked to close the window
    bool close_signalled = false;           // ... by a termination signal, which does not wait

    bool button_down(PointerButton b) const { return buttons_down[std::size_t(b)]; }
    bool any_button_down() const {
        for (bool d : buttons_down) if (d) return true;
        return false;
    }
};

}  // namespace plume
