#pragma once
// Text inputs that keep every character. The toolkit stores 16-bit characters and
// drops private-use ones, so characters beyond them (most emoji) reach an input under
// the private codes of the font atlas: the input holds its text as the atlas does,
// takes typed or pasted text holding such characters through its callback, and hands
// the text back with the characters in place.

#include <imgui.h>

#include <cstddef>
#include <string>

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

// A single-line input with a hint over `text`, keeping every character typed or
// pasted into it. Returns what ImGui::InputTextWithHint returns.
bool input_text_keeping_characters(const char* label, const char* hint, std::string& text, const FrameInput& input,
                                   UiFonts& fonts, ImGuiInputTextFlags flags = 0);

}  // namespace plume
