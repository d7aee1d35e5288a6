#include "app/geometry/image_mesh.h"

#include <array>

#include <gtest/gtest.h>

namespace plume {
namespace {

TEST(PackRgba, RedInTheLowByteAlphaInTheHigh) {
    EXPECT_EQ(pack_rgba(0x11, 0x22, 0x33, 0x44), 0x44332211u);
    EXPECT_EQ(pack_rgba(255, 0, 0, 255), 0xFF0000FFu);
}

TEST(ImageItemMesh, CornersTintAndTexturePassThrough) {
    Item item;
    const ScreenRect rect{{10, 20}, {110, 70}};
    const std::uint32_t tint = pack_rgba(90, 90, 90, 200);
    const ImageMesh mesh = image_item_mesh(0xABCDu, rect, item, tint);
    EXPECT_EQ(mesh.texture, 0xABCDu);
    const std::array<ScreenPoint, 4> corners = {{{10, 20}, {110, 20}, {110, 70}, {10, 70}}};
    const std::array<std::array<float, 2>, 4> uv = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(mesh.vertices[k].pos, corners[k]) << k;
        EXPECT_EQ(mesh.vertices[k].u, uv[k][0]) << k;
        EXPECT_EQ(mesh.vertices[k].v, uv[k][1]) << k;
        EXPECT_EQ(mesh.vertices[k].color, tint) << k;
    }
    EXPECT_EQ(ImageMesh::indices, (std::array<std::uint16_t, 6>{0, 1, 2, 0, 2, 3}));
}

// Which crop corner (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left of the
// stored image) shows at each screen corner, worked out by turning a picture by hand:
// a clockwise turn brings the stored bottom-left to the top-left, mirroring swaps
// the left and right screen corners.
TEST(ImageItemMesh, CropCornersFollowTurnsAndMirroring) {
    struct Case { std::uint8_t rotation; bool flip; std::array<int, 4> corner; };
    const Case cases[] = {
        {0, false, {0, 1, 2, 3}}, {1, false, {3, 0, 1, 2}}, {2, false, {2, 3, 0, 1}}, {3, false, {1, 2, 3, 0}},
        {0, true, {1, 0, 3, 2}},  {1, true, {0, 3, 2, 1}},  {2, true, {3, 2, 1, 0}},  {3, true, {2, 1, 0, 3}},
        {5, false, {3, 0, 1, 2}},  // rotation 5 behaves as 1
        {6, true, {3, 2, 1, 0}},   // and 6 as 2
    };
    Item item;
    item.crop = {0.1f, 0.2f, 0.5f, 0.6f};
    const std::array<std::array<float, 2>, 4> crop_corner = {{{0.1f, 0.2f}, {0.5f, 0.2f}, {0.5f, 0.6f}, {0.1f, 0.6f}}};
    const ScreenRect rect{{0, 0}, {40, 40}};
    for (const Case& c : cases) {
        item.rotation = c.rotation;
        item.flip_x = c.flip;
        const ImageMesh mesh = image_item_mesh(1, rect, item, 0);
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& expected = crop_corner[std::size_t(c.corner[k])];
            EXPECT_EQ(mesh.vertices[k].u, expected[0]) << "rotation " << int(c.rotation) << " flip " << c.flip << " k " << k;
            EXPECT_EQ(mesh.vertices[k].v, expected[1]) << "rotation " << int(c.rotation) << " flip " << c.flip << " k " << k;
        }
        // The screen corners never move; only the texture turns.
        EXPECT_EQ(mesh.vertices[0].pos, rect.min);
        EXPECT_EQ(mesh.vertices[2].pos, rect.max);
    }
}

}  // namespace
}  // namespace plume
