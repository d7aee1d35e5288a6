#include "platform/imgui_input.h"

#include "platform/font_atlas.h"

#include <imgui_internal.h>  // the active text input, released on Escape

#include <cfloat>
#include <optional>

namespace plume {

void configure_imgui_io(ImGuiIO& io) {
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigInputTextCursorBlink = false;
    struct Mapping { ImGuiKey imgui; Key key; };
    static constexpr Mapping kMap[] = {
        {ImGuiKey_Tab, Key::Tab},           {ImGuiKey_LeftArrow, Key::ArrowLeft},
        {ImGuiKey_RightArrow, Key::ArrowRight}, {ImGuiKey_UpArrow, Key::ArrowUp},
        {ImGuiKey_DownArrow, Key::ArrowDown}, {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End},           {ImGuiKey_Insert, Key::Insert},
        {ImGuiKey_Delete, Key::Delete},     {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},       {ImGuiKey_Enter, Key::Enter},
        {ImGuiKey_KeyPadEnter, Key::Enter},
        {ImGuiKey_A, Key::A}, {ImGuiKey_C, Key::C}, {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X}, {ImGuiKey_Y, Key::Y}, {ImGuiKey_Z, Key::Z},
    };
    for (const Mapping& m : kMap) io.KeyMap[m.imgui] = int(m.key);
    // Escape is the program's own: it closes the side windows and ends a text edit
    // (see release_text_input_on_escape). The toolkit would put a single-line input
    // back to the text it had when it took the focus, losing what was typed.
    io.KeyMap[ImGuiKey_Escape] = -1;
}

void release_text_input_on_escape() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId == 0 || g.ActiveId != g.InputTextState.ID) return;
    // The input wrote its text into its buffer as it was typed; clearing the active id
    // leaves that text alone, where the toolkit's own Escape would have restored it.
    ImGui::ClearActiveID();
    g.WantTextInputNextFrame = 0;
}

void focus_text_input_now(ImGuiID id) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The way a keyboard "input" activation reaches an input: it is taken as the input
    // is drawn, in the same frame.
    g.NavActivateInputId = id;
}

void ImGuiInputFeeder::apply(const FrameInput& input, ImGuiIO& io) {
    // Keys and buttons that were tapped within the previous frame go up now.
    for (int k : release_keys_) keys_[std::size_t(k)] = false;
    release_keys_.clear();
    for (std::size_t b = 0; b < kPointerButtonCount; ++b) {
        if (release_button_[b]) buttons_[b] = false;
        release_button_[b] = false;
    }
    release_buttons_ = false;

    std::array<bool, 512> pressed_now{};
    // A key tapped within the frame (pressed and released, say Ctrl+C from a quick
    // hand or a tool) is shown held for the frame together with the modifiers it was
    // pressed with, which are up again by the frame's end.
    std::array<Modifiers, 512> pressed_with{};
    std::optional<Modifiers> tapped_with;
    std::array<bool, kPointerButtonCount> button_pressed_now{};
    for (const InputEvent& event : input.events) {
        if (const auto* key = std::get_if<KeyEvent>(&event)) {
            const int k = int(key->key);
            if (key->key == Key::Unknown || k >= int(keys_.size())) continue;
            if (key->pressed) {
                keys_[std::size_t(k)] = true;
                pressed_now[std::size_t(k)] = true;
                pressed_with[std::size_t(k)] = key->modifiers;
            } else if (pressed_now[std::size_t(k)]) {
                release_keys_.push_back(k);  // keep it held for this one frame
                tapped_with = pressed_with[std::size_t(k)];
            } else {
                keys_[std::size_t(k)] = false;
            }
        } else if (const auto* text = std::get_if<TextEvent>(&event)) {
            if (!has_private_code_characters(text->text)) io.AddInputCharactersUTF8(text->text.c_str());
        } else if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
            const std::size_t b = std::size_t(button->button);
            if (button->pressed) {
                buttons_[b] = true;
                button_pressed_now[b] = true;
                release_button_[b] = false;
            } else if (button_pressed_now[b]) {
                release_button_[b] = true;
            } else {
                buttons_[b] = false;
            }
        }
    }
    for (std::size_t b = 0; b < kPointerButtonCount; ++b) {
        if (!button_pressed_now[b]) buttons_[b] = input.buttons_down[b];
        release_buttons_ = release_buttons_ || release_button_[b];
    }

    for (std::size_t k = 0; k < keys_.size(); ++k) io.KeysDown[k] = keys_[k];
    for (std::size_t b = 0; b < kPointerButtonCount; ++b) io.MouseDown[b] = buttons_[b];
    io.MousePos = input.pointer ? ImVec2(input.pointer->x, input.pointer->y) : ImVec2(-FLT_MAX, -FLT_MAX);
    io.MouseWheel += input.scroll.y / kScrollPointsPerLine;
    io.MouseWheelH += input.scroll.x / kScrollPointsPerLine;
    const Modifiers& modifiers = tapped_with ? *tapped_with : input.modifiers;
    io.KeyCtrl = modifiers.ctrl;
    io.KeyShift = modifiers.shift;
    io.KeyAlt = modifiers.alt;
    io.KeySuper = modifiers.super;
    if (input.focused != focused_) {
        focused_ = input.focused;
        io.AddFocusEvent(focused_);
    }
}

}  // namespace plume
