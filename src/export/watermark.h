#pragma once
// The board's watermark stamped over the finished export picture: a white line
// of text with a black drop shadow, in a corner, the centre, or tiled.

#include <string_view>
#include <vector>

#include "board/records.h"
#include "export/font.h"
#include "image/image.h"

namespace plume {

struct TextPlacement {
    float x = 0.0f;  // top-left corner of the text
    float y = 0.0f;
    bool operator==(const TextPlacement&) const = default;
};

// Where the text of width tw and height th goes on a canvas of width × height,
// text size size; Tiled gives the whole grid, row by row from the top.
std::vector<TextPlacement> watermark_placements(WatermarkPosition position, float width, float height,
                                                float size, float tw, float th);

// The text size for a canvas: at least 14, else 4.5 % of its shorter side.
float watermark_text_size(std::uint32_t width, std::uint32_t height);

// The opacity as drawn: held between 0.1 and 1.
float watermark_opacity(float opacity);

// Draws the watermark; a text that is empty after trimming white space draws nothing.
void draw_watermark(RgbaImage& canvas, Font& font, const Watermark& watermark);

}  // namespace plume
