#pragma once
// Where an item sits on the screen and which part of its image is visible, in the
// orientation it is displayed in. Every user of item placement (painter, gestures,
// keyboard commands, hit test, text editor) goes through these so they agree.

#include "board/records.h"
#include "base/geometry.h"

namespace plume {

// A rectangle in displayed fractions of the whole image: after the quarter turns
// and the mirroring, (0, 0) is the displayed top-left and (1, 1) the bottom-right.
struct OrientedCrop {
    float u_min = 0.0f;
    float v_min = 0.0f;
    float u_max = 1.0f;
    float v_max = 1.0f;
    bool operator==(const OrientedCrop&) const = default;
};

// The item's rectangle on the screen. A pinned item keeps its pinned rectangle
// (relative to the canvas's top-left corner) whatever the view; any other item is
// placed by the view's offset and zoom.
ScreenRect item_screen_rect(const Item& item, const View& view, ScreenPoint canvas_top_left);

// True when the crop differs from the whole image (0, 0, 1, 1); a NaN value counts
// as different, so a damaged crop is never mistaken for none.
bool item_has_crop(const Item& item);

// Where a stored-image point (x, y), in fractions, is shown once the image is
// turned clockwise by `rotation` quarter turns (low two bits) and then mirrored
// left to right when `flip_x` is set.
ScreenPoint displayed_fraction(const Item& item, float x, float y);

// The crop rectangle in displayed fractions: both crop corners turned and mirrored
// like the image, then ordered so that min <= max.
OrientedCrop crop_rect_oriented(const Item& item);

// The screen rectangle the whole, uncropped image covers when its visible part
// fills the item's screen rectangle. Equals `item_screen_rect` for an uncropped
// item. An axis whose crop is empty or not a number (never made by the crop
// gesture) is treated as uncropped, so the result stays finite for finite items.
ScreenRect item_screen_quad(const View& view, ScreenPoint canvas_top_left, const Item& item);

}  // namespace plume
