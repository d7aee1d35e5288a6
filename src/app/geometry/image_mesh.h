#pragma once
// The textured quad that draws an image item: its crop, quarter turns and mirroring
// expressed as texture coordinates on the four corners of a screen rectangle. The
// record is plain data; the painter hands it to the toolkit's draw list
// (PrimQuadUV / AddImageQuad), which keeps this code free of the toolkit.

#include <array>
#include <cstdint>

#include "board/records.h"
#include "base/geometry.h"

namespace plume {

// A premultiplied 8-bit RGBA colour packed as the toolkit's draw lists take it:
// red in the low byte, alpha in the high byte (IM_COL32's layout).
constexpr std::uint32_t pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
}

struct MeshVertex {
    ScreenPoint pos;          // screen points
    float u = 0.0f;           // texture coordinates, fractions of the stored image
    float v = 0.0f;
    std::uint32_t color = 0;  // tint, packed by `pack_rgba`
    bool operator==(const MeshVertex&) const = default;
};

struct ImageMesh {
    // Two triangles over the vertices, both wound like the corners.
    static constexpr std::array<std::uint16_t, 6> indices = {0, 1, 2, 0, 2, 3};

    std::uintptr_t texture = 0;  // opaque texture handle, passed through untouched
    // The rectangle's corners: top-left, top-right, bottom-right, bottom-left.
    std::array<MeshVertex, 4> vertices;
    bool operator==(const ImageMesh&) const = default;
};

// The quad showing the item's crop over `rect`, turned and mirrored as the item is
// displayed, every vertex tinted with `tint`. Pass a copy of the item with the crop
// reset to show the whole image (as crop mode does over `item_screen_quad`).
ImageMesh image_item_mesh(std::uintptr_t texture, const ScreenRect& rect, const Item& item, std::uint32_t tint);

}  // namespace plume
