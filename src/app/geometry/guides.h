#pragma once
// The composition guides laid over an image item: thirds, the phi grid, the golden
// spiral, the diagonals with their reciprocals, and the centre cross. Guides are
// rebuilt from the item every frame and never stored; each polyline is drawn as one
// open line over the item's screen rectangle (the visible, turned image).

#include <cstdint>
#include <vector>

#include "board/records.h"
#include "base/geometry.h"

namespace plume {

using GuidePolyline = std::vector<ScreenPoint>;
using GuidePolylines = std::vector<GuidePolyline>;

// Appends the vertical line at `f` of the rectangle's width (top to bottom), then the
// horizontal line at `f` of its height (left to right).
void push_guide_lines_at(GuidePolylines& polylines, const ScreenRect& rect, float f);

// The points centre + radius × (cos a, sin a), a = start + i × sweep / 16, for i from
// `first` to `last` inclusive; empty when last < first. Angles in radians from +x
// towards +y, which is clockwise on the screen.
GuidePolyline arc_points(ScreenPoint centre, float radius, float start, float sweep, int first, int last);

// Maps points of a canonical guide (x in 0..aspect, y in 0..1) onto `rect`, in place:
// x is divided by `aspect`, mirrored when `orientation` has the bit of value 1, y
// mirrored when it has the bit of value 2 (higher bits are ignored), the two swapped
// when `transpose` is set, and the result stretched over the rectangle.
void map_guide_points_to_rect(GuidePolyline& points, float aspect, std::uint8_t orientation, bool transpose,
                              const ScreenRect& rect);
void map_guide_polylines_to_rect(GuidePolylines& polylines, float aspect, std::uint8_t orientation,
                                 bool transpose, const ScreenRect& rect);

// The polylines of the item's `guide` over `rect`, the item's screen rectangle. Only
// `guide` and `guide_orientation` are read; the caller decides which kinds show guides.
GuidePolylines guide_polylines(const Item& item, const ScreenRect& rect);

}  // namespace plume
