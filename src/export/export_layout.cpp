#include "export/export_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "board/look.h"
#include "export/rounding.h"

namespace plume {

ExportLayout compute_export_layout(std::span<const Item> items) {
    // fmin and fmax pass over NaN, so a NaN coordinate never becomes an extreme.
    constexpr float inf = std::numeric_limits<float>::infinity();
    ExportLayout layout;
    layout.min = {inf, inf};
    layout.max = {-inf, -inf};
    for (const Item& item : items) {
        layout.min.x = std::fmin(layout.min.x, item.pos.x);
        layout.min.y = std::fmin(layout.min.y, item.pos.y);
        layout.max.x = std::fmax(layout.max.x, item.pos.x + item.size.x);
        layout.max.y = std::fmax(layout.max.y, item.pos.y + item.size.y);
    }
    const float bw = layout.max.x - layout.min.x;
    const float bh = layout.max.y - layout.min.y;
    layout.scale = std::fmin(1.0f, kExportMaxSide / (std::fmax(bw, bh) + 2.0f * kExportMargin));

    // Items of negative size can make the box inside out, and then the scale no
    // longer bounds the canvas; the side limit is held all the same.
    const auto side = [&](float extent) {
        const auto pixels = round_to<std::uint32_t>((extent + 2.0f * kExportMargin) * layout.scale);
        return std::clamp<std::uint32_t>(pixels, 1, std::uint32_t(kExportMaxSide));
    };
    layout.width = side(bw);
    layout.height = side(bh);
    return layout;
}

PixelRect item_pixel_rect(const ExportLayout& layout, const Item& item) {
    const float s = layout.scale;
    return {
        round_to<std::int64_t>(s * (kExportMargin + item.pos.x - layout.min.x)),
        round_to<std::int64_t>(s * (kExportMargin + item.pos.y - layout.min.y)),
        std::max<std::uint32_t>(1, round_to<std::uint32_t>(s * item.size.x)),
        std::max<std::uint32_t>(1, round_to<std::uint32_t>(s * item.size.y)),
    };
}

ExportSizes export_sizes(float s) {
    ExportSizes sizes;
    sizes.title_bar = round_to<std::uint32_t>(kFrameTitleBarHeight * s);
    sizes.border = std::max<std::uint32_t>(1, round_to<std::uint32_t>(1.5f * s));
    sizes.title_size = 19.0f * s;
    sizes.title_inset = 10.0f * s;
    sizes.note_text_size = 18.0f * s;
    sizes.note_inset = 12.0f * s;
    // The canvas's line height: the note's height holds its lines at this step.
    sizes.note_line_step = sizes.note_text_size;
    return sizes;
}

}  // namespace plume
