#pragma once
// The five note colours, shared by the canvas painter and the PNG export. A note's
// colour index is used modulo 5.

#include <array>
#include <cstdint>

#include "board/records.h"

namespace plume {

struct NoteColors {
    Rgb body;
    Rgb text;
};

inline constexpr std::array<NoteColors, 5> note_colors = {{
    {{247, 226, 124}, {40, 36, 20}},
    {{246, 178, 196}, {48, 22, 30}},
    {{160, 206, 246}, {18, 34, 52}},
    {{174, 222, 170}, {20, 44, 22}},
    {{43, 45, 49}, {228, 228, 230}},
}};

inline const NoteColors& note_colors_of(std::uint8_t color) { return note_colors[color % note_colors.size()]; }

}  // namespace plume
