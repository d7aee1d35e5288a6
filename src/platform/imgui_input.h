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
// own or files of its own: the .ini file, the blinking text cursor.
void configure_imgui_io(ImGuiIO& io);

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
