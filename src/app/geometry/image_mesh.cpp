#include "app/geometry/image_mesh.h"

namespace plume {

ImageMesh image_item_mesh(std::uintptr_t texture, const ScreenRect& rect, const Item& item, std::uint32_t tint) {
    const CropRect& c = item.crop;
    const std::array<ScreenPoint, 4> crop_corners = {
        ScreenPoint{c.min_x, c.min_y}, ScreenPoint{c.max_x, c.min_y},
        ScreenPoint{c.max_x, c.max_y}, ScreenPoint{c.min_x, c.max_y}};
    const std::array<ScreenPoint, 4> screen_corners = {
        rect.min, ScreenPoint{rect.max.x, rect.min.y}, rect.max, ScreenPoint{rect.min.x, rect.max.y}};

    // A clockwise quarter turn moves every crop corner one screen corner further
    // round; mirroring then swaps left and right, which reverses the walk.
    const unsigned r = item.rotation & 3u;
    ImageMesh mesh;
    mesh.texture = texture;
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned corner = item.flip_x ? (9u - k - r) & 3u : (4u + k - r) & 3u;
        mesh.vertices[k] = {screen_corners[k], crop_corners[corner].x, crop_corners[corner].y, tint};
    }
    return mesh;
}

}  // namespace plume
