#pragma once
// Feeds the frame's input records into ImGui 1.86's legacy input fields (io.KeysDown,
// io.MouseDown, io.MousePos, io.MouseWheel, typed characters). io.KeysDown is indexed
// by plume::Key.

#include <array>
#include <vector>

#include <imgui.h>

#include "platform/input.h"

namespace plume {

// Sets the key map to plume::Key indices and turns off what would need frames of its
// own or files of its own: the .ini file, the blinking text cursor. Escape is left
// unmapped: the toolkit never sees it, so no input reverts its text on Escape.
void configure_imgui_io(ImGuiIO& io);

// Called after the frame's widgets when Escape was pressed in the frame: the text input
// that holds the keyboard focus lets it go, keeping its text as typed, and the next
// frame does not count it as wanting text input (keys typed right after Escape reach
// the canvas).
void release_text_input_on_escape();

// Makes the text input with `id` (as ImGui::GetID gives it in the current window) take
// the keyboard focus as it is drawn next in this frame. The toolkit's own focus request
// (SetKeyboardFocusHere) waits for the next frame, whose keys would meanwhile go
// elsewhere.
void focus_text_input_now(ImGuiID id);

class ImGuiInputFeeder {
public:
    // Typed text holding characters the toolkit cannot keep (it stores 16 bits and drops
    // private-use characters) is left to the text editor, which inserts it whole.
    void apply(const FrameInput& input, ImGuiIO& io);

    // True when a key or button went down and up within the last frame's input: ImGui
    // was shown it held, and needs one more frame to see it released.
    bool needs_followup() const { return !release_keys_.empty() || release_buttons_; }

private:
    std::array<bool, 512> keys_{};
    std::vector<int> release_keys_;
    std::array<bool, kPointerButtonCount> buttons_{};
    std::array<bool, kPointerButtonCount> release_button_{};
    bool release_buttons_ = false;
    bool focused_ = true;
};

}  // namespace plume
