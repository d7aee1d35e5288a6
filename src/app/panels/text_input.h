#pragma once
// Text inputs that keep every character. The toolkit stores 16-bit characters and
// drops private-use ones, so characters beyond them (most emoji) reach an input under
// the private codes of the font atlas: the input holds its text as the atlas does,
// takes typed or pasted text holding such characters through its callback, and hands
// the text back with the characters in place.

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "platform/fonts.h"
#include "platform/input.h"

namespace plume {

// The frame's typed and pasted text that the toolkit cannot take itself, from the
// event `from` on, in event order and as the atlas holds it; with `every_typed`, every
// typed character too (an input that takes the focus in this frame, after the toolkit
// has handed out its characters). A single-line input keeps no control characters; a
// multi-line one keeps its line feeds. (Plain pasted text goes in through the
// toolkit's own paste.)
std::string text_beyond_the_toolkit(const FrameInput& input, UiFonts& fonts, bool multiline, std::size_t from = 0,
                                    bool every_typed = false);

// Inserts `atlas_text` at the cursor of the input the callback serves, over its
// selection.
void insert_over_selection(ImGuiInputTextCallbackData* data, const std::string& atlas_text);

// With `request` asked: makes the single-line input `id` (as ImGui::GetID gives it in
// the current window) take the keyboard focus as it is drawn next in this frame, and
// gives the index of the frame's first event typed into it (see TextInputFocusRequest).
// None without a request. The toolkit drops the characters of the frame an input takes
// the focus in, so the caller inserts that typing itself (with ToolkitTypingHidden).
std::optional<std::size_t> grant_focus_request(const TextInputFocusRequest& request, ImGuiID id);

// After the input `id` is drawn: a request is done once the input holds the focus;
// otherwise it stands, and takes all of the next frame's typing.
void settle_focus_request(TextInputFocusRequest& request, ImGuiID id);

// While it lives, the toolkit's widgets see neither the frame's typed characters nor
// its Enter, when `hidden`: the input drawn meanwhile is given the frame's typing by
// its callback, in its order around the Enters, and keeps the focus over them.
class ToolkitTypingHidden {
public:
    explicit ToolkitTypingHidden(bool hidden);
    ~ToolkitTypingHidden();
    ToolkitTypingHidden(const ToolkitTypingHidden&) = delete;
    ToolkitTypingHidden& operator=(const ToolkitTypingHidden&) = delete;

private:
    float enter_held_;
};

// A single-line input with a hint over `text`, keeping every character typed or
// pasted into it. With `focus` asked, it takes the keyboard focus in this frame and the
// typing from the request on; the toolkit sees no Enter in that frame (the caller reads
// one typed after the request from the frame's events). Returns what
// ImGui::InputTextWithHint returns.
bool input_text_keeping_characters(const char* label, const char* hint, std::string& text, const FrameInput& input,
                                   UiFonts& fonts, ImGuiInputTextFlags flags = 0,
                                   TextInputFocusRequest* focus = nullptr);

}  // namespace plume
