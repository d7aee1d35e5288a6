#include "app/geometry/item_geometry.h"

#include <algorithm>
#include <utility>

namespace plume {

ScreenRect item_screen_rect(const Item& item, const View& view, ScreenPoint canvas_top_left) {
    if (item.pinned) {
        const PinnedRect& p = *item.pinned;
        return ScreenRect::from_size(canvas_top_left + ScreenPoint{p.x, p.y}, {p.width, p.height});
    }
    const ScreenPoint top_left = canvas_top_left + ScreenPoint{view.offset.x, view.offset.y} +
                                 ScreenPoint{item.pos.x * view.zoom, item.pos.y * view.zoom};
    return ScreenRect::from_size(top_left, {item.size.x * view.zoom, item.size.y * view.zoom});
}

bool item_has_crop(const Item& item) {
    const CropRect& c = item.crop;
    // Written as "not all equal" so that NaN, which compares unequal, counts as a crop.
    return !(c.min_x == 0.0f && c.min_y == 0.0f && c.max_x == 1.0f && c.max_y == 1.0f);
}

ScreenPoint displayed_fraction(const Item& item, float x, float y) {
    ScreenPoint p;
    switch (item.rotation & 3) {
        case 0: p = {x, y}; break;
        case 1: p = {1.0f - y, x}; break;
        case 2: p = {1.0f - x, 1.0f - y}; break;
        default: p = {y, 1.0f - x}; break;
    }
    if (item.flip_x) p.x = 1.0f - p.x;
    return p;
}

OrientedCrop crop_rect_oriented(const Item& item) {
    const CropRect& c = item.crop;
    const ScreenPoint a = displayed_fraction(item, c.min_x, c.min_y);
    const ScreenPoint b = displayed_fraction(item, c.max_x, c.max_y);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

namespace {

// One axis of the whole-image quad: the visible span [lo, hi] on the screen holds
// the fractions [f_min, f_max] of the image. Returns the screen span of [0, 1].
// The far end is measured from `hi` so an uncropped axis gives back [lo, hi] exactly.
std::pair<float, float> whole_span(float lo, float hi, float f_min, float f_max) {
    const float extent = f_max - f_min;
    if (!(extent > 0.0f)) return {lo, hi};
    const float scale = (hi - lo) / extent;
    return {lo - f_min * scale, hi + (1.0f - f_max) * scale};
}

}  // namespace

ScreenRect item_screen_quad(const View& view, ScreenPoint canvas_top_left, const Item& item) {
    const ScreenRect r = item_screen_rect(item, view, canvas_top_left);
    const OrientedCrop c = crop_rect_oriented(item);
    const auto [left, right] = whole_span(r.min.x, r.max.x, c.u_min, c.u_max);
    const auto [top, bottom] = whole_span(r.min.y, r.max.y, c.v_min, c.v_max);
    return {{left, top}, {right, bottom}};
}

}  // namespace plume
