#pragma once
// How the board looks, shared by the canvas painter and the PNG export so that an
// export shows what the canvas shows: the background, note colours, the frame title
// bar and the palette strips with their labels.

#include <array>
#include <cstdint>
#include <string>

#include "board/records.h"

namespace plume {

// The board's background behind the items (faded by the window opacity on screen).
inline constexpr Rgb kBoardBackground{30, 31, 34};

struct NoteColors {
    Rgb body;
    Rgb text;
};

// The five note colours; a note's colour index is used modulo 5.
inline constexpr std::array<NoteColors, 5> note_colors = {{
    {{247, 226, 124}, {40, 36, 20}},
    {{246, 178, 196}, {48, 22, 30}},
    {{160, 206, 246}, {18, 34, 52}},
    {{174, 222, 170}, {20, 44, 22}},
    {{43, 45, 49}, {228, 228, 230}},
}};

inline const NoteColors& note_colors_of(std::uint8_t color) { return note_colors[color % note_colors.size()]; }

// A frame's title bar, in board units at zoom 1 (never taller than the frame).
inline constexpr float kFrameTitleBarHeight = 34.0f;

// A palette is drawn as one strip a colour, side by side along its longer side
// (along its width when it is square).
inline bool palette_strips_along_width(float width, float height) { return width >= height; }

// A strip shows its colour's labels only when its smaller side is at least this long.
inline constexpr float kPaletteLabelMinSide = 52.0f;
// Labels are dark on colours whose CIE L* is above this, light otherwise.
inline constexpr float kPaletteDarkLabelAbove = 60.0f;

// "#RRGGBB" in upper-case hexadecimal.
std::string palette_hex_text(Rgb color);
// "L* {}" with the lightness rounded to a whole number ("L* 0", never "L* -0").
std::string palette_lightness_text(float lightness);

}  // namespace plume
