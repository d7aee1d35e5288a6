#pragma once
// Where the exported items land on the picture: the board-unit bounding box of
// the items, the scale that fits it (with a 32-unit margin on every side) into at
// most 8192 pixels, the canvas size, and each item's pixel rectangle.

#include <cstdint>
#include <span>

#include "board/records.h"
#include "export/pixel_canvas.h"

namespace plume {

inline constexpr float kExportMargin = 32.0f;        // board units on every side
inline constexpr float kExportMaxSide = 8192.0f;     // pixels on the longer side

struct ExportLayout {
    Vec2 min;              // smallest item corner, board units
    Vec2 max;              // largest item corner, board units
    float scale = 1.0f;    // pixels per board unit, never above 1
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

// The items must not be empty. Coordinates that are NaN take no part in the box.
ExportLayout compute_export_layout(std::span<const Item> items);

PixelRect item_pixel_rect(const ExportLayout& layout, const Item& item);

// Drawing sizes that follow the scale, computed once per export.
struct ExportSizes {
    std::uint32_t title_bar = 0;  // frame title bar height (may be 0)
    std::uint32_t border = 1;     // frame border thickness
    float title_size = 0.0f;      // frame title text size
    float title_inset = 0.0f;     // frame title distance from the left edge
    float note_text_size = 0.0f;
    float note_inset = 0.0f;
    float note_line_step = 0.0f;
};
ExportSizes export_sizes(float scale);

}  // namespace plume
