#pragma once
// The user-interface fonts: DejaVu Sans (proportional) and DejaVu Sans Mono, with the
// lock and pin badges taken from Symbola. All three are linked into the program.
//
// Text must stay sharp from 4 to 40 points, so each family is baked at a ladder of
// sizes and drawn with the nearest baked size at or above the wanted one (never
// enlarged below the top of the ladder, never reduced by more than one step).
//
// The toolkit stores 16-bit code points, so the two badge emoji live in the atlas under
// private-use code points: pass text that may hold them through atlas_text().

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "base/result.h"

namespace plume {

enum class FontFamily { Proportional, Monospace };

// The size of ImGui's default font (widgets and windows).
inline constexpr float kDefaultFontSize = 14.0f;

struct UiFonts {
    struct Baked {
        float size = 0.0f;
        ImFont* font = nullptr;
    };
    std::vector<Baked> proportional;  // ascending size
    std::vector<Baked> monospace;     // ascending size

    // The font to draw text of `size` points with: ImDrawList::AddText(font, size, ...).
    ImFont* pick(FontFamily family, float size) const;
};

// Adds the fonts to the atlas and builds it with FreeType. The atlas's RGBA texture data
// is premultiplied, as every colour and texture of this program is.
Result<UiFonts> build_ui_fonts(ImFontAtlas& atlas);

// The text as the atlas can draw it: the lock (U+1F512) and pin (U+1F4CC) badges are
// mapped to the private-use code points they are baked under; all else is unchanged.
std::string atlas_text(std::string_view utf8);

}  // namespace plume
