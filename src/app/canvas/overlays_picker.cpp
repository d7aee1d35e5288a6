// The colour picker's reading: which colour lies under the pointer and how it is
// described. Drawing the readout is in overlays.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/geometry/item_geometry.h"
#include "app/canvas/hit_test.h"
#include "app/canvas/overlays.h"
#include "board/look.h"
#include "filters/color.h"

namespace plume {
namespace {

// A fraction of an image side as a pixel index: truncated, NaN and negatives giving
// the first pixel, values past the end the last.
std::uint32_t pixel_index(float fraction, std::uint32_t extent) {
    const float scaled = float(extent) * fraction;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= float(extent - 1)) return extent - 1;
    return std::uint32_t(scaled);
}

}  // namespace

std::optional<Rgb> sample_picker_copy(const RgbaImage& copy, const Item& item, const ScreenRect& rect,
                                      ScreenPoint pointer) {
    if (copy.empty()) return std::nullopt;
    const float s = (pointer.x - rect.min.x) / rect.width();
    const float t = (pointer.y - rect.min.y) / rect.height();
    const OrientedCrop crop = crop_rect_oriented(item);
    float u = crop.u_min + s * (crop.u_max - crop.u_min);
    const float v = crop.v_min + t * (crop.v_max - crop.v_min);
    if (item.flip_x) u = 1.0f - u;
    // Displayed fractions back to stored ones: the clockwise turns undone.
    float x = u, y = v;
    switch (item.rotation % 4) {
        case 1: x = v, y = 1.0f - u; break;
        case 2: x = 1.0f - u, y = 1.0f - v; break;
        case 3: x = 1.0f - v, y = u; break;
        default: break;
    }
    const std::uint8_t* pixel = copy.at(pixel_index(x, copy.width), pixel_index(y, copy.height));
    return Rgb{pixel[0], pixel[1], pixel[2]};
}

ScreenRect palette_strip_rect(const ScreenRect& rect, std::size_t count, std::size_t index) {
    const float n = float(std::max<std::size_t>(count, 1));
    const float j = float(index);
    if (palette_strips_along_width(rect.width(), rect.height())) {
        const float w = rect.width() / n;
        return {{rect.min.x + j * w, rect.min.y}, {rect.min.x + (j + 1.0f) * w, rect.max.y}};
    }
    const float h = rect.height() / n;
    return {{rect.min.x, rect.min.y + j * h}, {rect.max.x, rect.min.y + (j + 1.0f) * h}};
}

std::optional<Rgb> palette_color_at(const kind::Palette& palette, const ScreenRect& rect, ScreenPoint pointer) {
    for (std::size_t j = 0; j < palette.colors.size(); ++j) {
        if (palette_strip_rect(rect, palette.colors.size(), j).contains(pointer)) return palette.colors[j];
    }
    return std::nullopt;
}

std::optional<Rgb> picker_color(const BoardApp& app, ScreenPoint canvas_top_left, ScreenPoint pointer) {
    const std::optional<std::uint64_t> id = hit_test_item(app, canvas_top_left, pointer);
    if (!id) return std::nullopt;
    const auto item = std::find_if(app.board.items.begin(), app.board.items.end(),
                                   [&](const Item& candidate) { return candidate.id == *id; });
    if (item == app.board.items.end()) return std::nullopt;
    const ScreenRect rect = item_screen_rect(*item, app.board.view, canvas_top_left);
    if (const auto* palette = std::get_if<kind::Palette>(&item->kind)) return palette_color_at(*palette, rect, pointer);
    if (!std::holds_alternative<kind::Image>(item->kind)) return std::nullopt;
    // Only over the picture itself: a copy kept from before reads nothing over the
    // placeholder of a plain view that is not loaded (the plain view's key is the
    // file name).
    const auto plain = app.view_textures.find(item->file);
    if (plain == app.view_textures.end() || !loaded_texture(plain->second)) return std::nullopt;
    const auto copy = app.view_images.find(item->file);
    if (copy == app.view_images.end()) return std::nullopt;
    return sample_picker_copy(copy->second, *item, rect, pointer);
}

std::string picker_readout_text(Rgb color) {
    const Hsv hsv = rgb_to_hsv(color.r, color.g, color.b);
    const float lightness = lightness_of_rgb(color.r, color.g, color.b);
    // Adding 0 turns a negative zero into "0" rather than "-0".
    char text[128];
    std::snprintf(text, sizeof text, "#%02X%02X%02X\nH %.0f\u00B0  S %.0f%%  V %.0f%%\nValue (L*) %.0f", color.r,
                  color.g, color.b, double(hsv.h) + 0.0, double(hsv.s) * 100.0 + 0.0, double(hsv.v) * 100.0 + 0.0,
                  double(lightness) + 0.0);
    return text;
}

ScreenPoint readout_box_top_left(ScreenPoint pointer, ScreenPoint box_size, const ScreenRect& canvas) {
    constexpr float kGap = 18.0f;
    constexpr float kMargin = 10.0f;
    ScreenPoint at{pointer.x + kGap, pointer.y + kGap};
    if (at.x + box_size.x + kMargin > canvas.max.x) at.x = pointer.x - kGap - box_size.x;
    if (at.y + box_size.y + kMargin > canvas.max.y) at.y = pointer.y - kGap - box_size.y;
    return at;
}

}  // namespace plume
