/*
 * Turns GLFW key codes, scancodes and modifier bits into the platform's Key and Modifiers records.
 * key_from_glfw first asks GLFW for the layout's name of the key and maps a one-character name
 * through key_from_char, so printable keys follow the active layout. Keypad keys, and keys whose
 * name is missing or longer, fall back to key_from_code, which maps by GLFW key code.
 * current_modifiers reads the live state of the modifier keys instead of an event's bits.
 */
#include "platform/glfw_keys.h"

#include <GLFW/glfw3.h>

#include <cstring>

namespace plume {
namespace {

// The offsets need Key's letters and digits declared in order: 'q' and 'Q' both give
// Key(int(Key::A) + 16). Any other character gives Unknown, which sends the caller to the code
// mapping.
Key key_from_char(char c) {
    if (c >= 'a' && c <= 'z') return Key(int(Key::A) + (c - 'a'));
    if (c >= 'A' && c <= 'Z') return Key(int(Key::A) + (c - 'A'));
    if (c >= '0' && c <= '9') return Key(int(Key::Num0) + (c - '0'));
    switch (c) {
        case '[': return Key::OpenBracket;
        case ']': return Key::CloseBracket;
        case '-': return Key::Minus;
        case '=': return Key::Equals;
        case ',': return Key::Comma;
        case '.': return Key::Period;
        case '/': return Key::Slash;
        case '\\': return Key::Backslash;
        case ';': return Key::Semicolon;
        case '\'': return Key::Apostrophe;
        case '`': return Key::Backtick;
        default: return Key::Unknown;
    }
}

Key key_from_code(int key) {
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return Key(int(Key::A) + (key - GLFW_KEY_A));
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return Key(int(Key::Num0) + (key - GLFW_KEY_0));
    // Keypad digits share the top row's keys, so GLFW_KEY_KP_7 gives Key::Num7.
    if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) return Key(int(Key::Num0) + (key - GLFW_KEY_KP_0));
    // Only F1 to F12 are in range; F13 and above reach the switch and come back Unknown.
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) return Key(int(Key::F1) + (key - GLFW_KEY_F1));
    switch (key) {
        case GLFW_KEY_ESCAPE: return Key::Escape;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER: return Key::Enter;
        case GLFW_KEY_TAB: return Key::Tab;
        case GLFW_KEY_BACKSPACE: return Key::Backspace;
        case GLFW_KEY_INSERT: return Key::Insert;
        case GLFW_KEY_DELETE: return Key::Delete;
        case GLFW_KEY_LEFT: return Key::ArrowLeft;
        case GLFW_KEY_RIGHT: return Key::ArrowRight;
        case GLFW_KEY_UP: return Key::ArrowUp;
        case GLFW_KEY_DOWN: return Key::ArrowDown;
        case GLFW_KEY_PAGE_UP: return Key::PageUp;
        case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
        case GLFW_KEY_HOME: return Key::Home;
        case GLFW_KEY_END: return Key::End;
        case GLFW_KEY_SPACE: return Key::Space;
        case GLFW_KEY_LEFT_BRACKET: return Key::OpenBracket;
        case GLFW_KEY_RIGHT_BRACKET: return Key::CloseBracket;
        case GLFW_KEY_MINUS:
        case GLFW_KEY_KP_SUBTRACT: return Key::Minus;
        case GLFW_KEY_EQUAL: return Key::Equals;
        case GLFW_KEY_COMMA: return Key::Comma;
        case GLFW_KEY_PERIOD: return Key::Period;
        case GLFW_KEY_SLASH: return Key::Slash;
        case GLFW_KEY_BACKSLASH: return Key::Backslash;
        case GLFW_KEY_SEMICOLON: return Key::Semicolon;
        case GLFW_KEY_APOSTROPHE: return Key::Apostrophe;
        case GLFW_KEY_GRAVE_ACCENT: return Key::Backtick;
        default: return Key::Unknown;
    }
}

}  // namespace

Key key_from_glfw(int key, int scancode) {
    // Printable keys are named by the layout (an AZERTY 'A' is where QWERTY has 'Q').
    const bool keypad = key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL;
    // Keypad keys skip the name lookup and are mapped by code alone, so keypad keys other than
    // digits, enter and subtract come back Unknown.
    if (!keypad) {
        // A multi-byte UTF-8 name such as an accented letter fails the length test and goes to the
        // code mapping.
        if (const char* name = glfwGetKeyName(key, scancode); name && std::strlen(name) == 1) {
            if (Key k = key_from_char(name[0]); k != Key::Unknown) return k;
        }
    }
    return key_from_code(key);
}

Modifiers modifiers_from_glfw(int mods) {
    Modifiers m;
    m.alt = (mods & GLFW_MOD_ALT) != 0;
    m.ctrl = (mods & GLFW_MOD_CONTROL) != 0;
    m.shift = (mods & GLFW_MOD_SHIFT) != 0;
    m.super = (mods & GLFW_MOD_SUPER) != 0;
    return m;
}

Modifiers current_modifiers(GLFWwindow* window) {
    // Counts a modifier as down when either its left or its right key is pressed.
    auto down = [window](int a, int b) {
        return glfwGetKey(window, a) == GLFW_PRESS || glfwGetKey(window, b) == GLFW_PRESS;
    };
    Modifiers m;
    m.alt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    m.ctrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    m.shift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    m.super = down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
    return m;
}

}  // namespace plume
