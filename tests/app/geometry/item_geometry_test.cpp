#include "app/geometry/item_geometry.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/geometry/image_mesh.h"
#include "point_matchers.h"

namespace plume {
namespace {

using geometry_test::near;

Item image_item(CropRect crop = {}, std::uint8_t rotation = 0, bool flip_x = false) {
    Item item;
    item.pos = {10, 20};
    item.size = {40, 40};
    item.crop = crop;
    item.rotation = rotation;
    item.flip_x = flip_x;
    return item;
}

TEST(ItemScreenRect, PlacesBoardItemsThroughTheView) {
    Item item = image_item();
    item.pos = {10, -20};
    item.size = {100, 50};
    const View view{{5, 7}, 0.5f};
    EXPECT_EQ(item_screen_rect(item, view, {100, 200}), (ScreenRect{{110, 197}, {160, 222}}));
}

TEST(ItemScreenRect, PinnedItemIgnoresPositionSizeAndView) {
    Item item = image_item();
    item.pinned = PinnedRect{30, 40, 120, 80};
    const ScreenRect expected{{130, 240}, {250, 320}};
    for (const View& view : {View{{0, 0}, 1.0f}, View{{-500, 900}, 3.5f}, View{{12, 3}, 0.05f}}) {
        EXPECT_EQ(item_screen_rect(item, view, {100, 200}), expected);
    }
    item.pos = {1000, 1000};
    item.size = {1, 1};
    EXPECT_EQ(item_screen_rect(item, View{}, {100, 200}), expected);
}

TEST(ItemHasCrop, AnyValueOtherThanTheWholeImageIsACrop) {
    struct Case { CropRect crop; bool expected; };
    const Case cases[] = {
        {{0, 0, 1, 1}, false},
        {{0.1f, 0, 1, 1}, true},
        {{0, 0.1f, 1, 1}, true},
        {{0, 0, 0.9f, 1}, true},
        {{0, 0, 1, 0.9f}, true},
        {{0, 0, 1, 1.5f}, true},  // beyond the image still differs
        {{NAN, 0, 1, 1}, true},
        {{0, NAN, 1, 1}, true},
        {{0, 0, NAN, 1}, true},
        {{0, 0, 1, NAN}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(item_has_crop(image_item(c.crop)), c.expected)
            << c.crop.min_x << " " << c.crop.min_y << " " << c.crop.max_x << " " << c.crop.max_y;
    }
}

TEST(CropRectOriented, FollowsTurnsAndMirroring) {
    struct Case { CropRect crop; std::uint8_t rotation; bool flip; OrientedCrop expected; };
    const CropRect c{0.1f, 0.2f, 0.5f, 0.6f};
    const Case cases[] = {
        {c, 0, false, {0.1f, 0.2f, 0.5f, 0.6f}},
        {c, 1, false, {0.4f, 0.1f, 0.8f, 0.5f}},
        {c, 2, false, {0.5f, 0.4f, 0.9f, 0.8f}},
        {c, 3, false, {0.2f, 0.5f, 0.6f, 0.9f}},
        {c, 0, true, {0.5f, 0.2f, 0.9f, 0.6f}},
        {c, 1, true, {0.2f, 0.1f, 0.6f, 0.5f}},
        {c, 2, true, {0.1f, 0.4f, 0.5f, 0.8f}},
        {c, 3, true, {0.4f, 0.5f, 0.8f, 0.9f}},
        {c, 5, false, {0.4f, 0.1f, 0.8f, 0.5f}},    // only the two low bits count
        {c, 255, true, {0.4f, 0.5f, 0.8f, 0.9f}},   // 255 is 3
        {{0.5f, 0.6f, 0.1f, 0.2f}, 0, false, {0.1f, 0.2f, 0.5f, 0.6f}},  // corners given the wrong way round
    };
    for (const Case& k : cases) {
        const OrientedCrop got = crop_rect_oriented(image_item(k.crop, k.rotation, k.flip));
        SCOPED_TRACE(testing::Message() << "rotation " << int(k.rotation) << " flip " << k.flip);
        EXPECT_NEAR(got.u_min, k.expected.u_min, 1e-6);
        EXPECT_NEAR(got.v_min, k.expected.v_min, 1e-6);
        EXPECT_NEAR(got.u_max, k.expected.u_max, 1e-6);
        EXPECT_NEAR(got.v_max, k.expected.v_max, 1e-6);
    }
}

TEST(CropRectOriented, UncroppedStaysWholeInEveryOrientation) {
    for (std::uint8_t rotation = 0; rotation < 8; ++rotation) {
        for (bool flip : {false, true}) {
            EXPECT_EQ(crop_rect_oriented(image_item({}, rotation, flip)), (OrientedCrop{0, 0, 1, 1}));
        }
    }
}

TEST(ItemScreenQuad, UncroppedEqualsTheScreenRectExactly) {
    // Awkward values, so a quad rebuilt as top-left + size would drift by a rounding step.
    Item item = image_item({}, 3, true);
    item.pos = {0.1f, 0.7f};
    item.size = {0.2f, 0.3f};
    const View view{{0.3f, 0.9f}, 1.7f};
    const ScreenPoint canvas{13.1f, 7.3f};
    EXPECT_EQ(item_screen_quad(view, canvas, item), item_screen_rect(item, view, canvas));
}

TEST(ItemScreenQuad, ExtendsTheVisiblePartToTheWholeImage) {
    struct Case { CropRect crop; std::uint8_t rotation; bool flip; ScreenRect expected; };
    // The item's screen rectangle is (10, 20) - (50, 60) with the view below.
    const Case cases[] = {
        {{0.25f, 0.5f, 0.75f, 1.0f}, 0, false, {{-10, -20}, {70, 60}}},
        // Oriented crop (0.4, 0.1, 0.8, 0.5): the whole image is 100 × 100.
        {{0.1f, 0.2f, 0.5f, 0.6f}, 1, false, {{-30, 10}, {70, 110}}},
        // Mirrored: oriented (0.2, 0.1, 0.6, 0.5).
        {{0.1f, 0.2f, 0.5f, 0.6f}, 1, true, {{-10, 10}, {90, 110}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << int(c.rotation) << " flip " << c.flip);
        EXPECT_TRUE(near(item_screen_quad(View{}, {0, 0}, image_item(c.crop, c.rotation, c.flip)), c.expected));
    }
}

TEST(ItemScreenQuad, PinnedItemUsesItsPinnedRect) {
    Item item = image_item({0.5f, 0, 1, 1});
    item.pinned = PinnedRect{0, 0, 50, 30};
    EXPECT_TRUE(near(item_screen_quad(View{{400, 400}, 4.0f}, {100, 0}, item), {{50, 0}, {150, 30}}));
}

TEST(ItemScreenQuad, EmptyOrNanCropSideStaysFinite) {
    // Not made by the crop gesture, but a hand-edited board may hold one: that axis
    // is left as the screen rectangle instead of running off to infinity.
    const ScreenRect rect{{10, 20}, {50, 60}};
    EXPECT_TRUE(near(item_screen_quad(View{}, {0, 0}, image_item({0.3f, 0.5f, 0.3f, 1.0f})), {{10, -20}, {50, 60}}));
    EXPECT_TRUE(near(item_screen_quad(View{}, {0, 0}, image_item({NAN, 0, 1, NAN})), rect));
}

// The whole-image quad and the cropped mesh must agree: every texture point the
// cropped mesh puts on a corner of the screen rectangle lies at that same screen
// position on the whole image drawn over the quad, in every orientation.
TEST(ItemScreenQuad, AgreesWithTheCroppedMeshInEveryOrientation) {
    const CropRect crop{0.1f, 0.2f, 0.5f, 0.7f};
    const View view{{3, -4}, 1.5f};
    const ScreenPoint canvas{100, 50};
    for (std::uint8_t rotation = 0; rotation < 4; ++rotation) {
        for (bool flip : {false, true}) {
            SCOPED_TRACE(testing::Message() << "rotation " << int(rotation) << " flip " << flip);
            Item item = image_item(crop, rotation, flip);
            item.size = {60, 30};
            const ScreenRect rect = item_screen_rect(item, view, canvas);
            const ScreenRect quad = item_screen_quad(view, canvas, item);
            for (const MeshVertex& v : image_item_mesh(0, rect, item, 0).vertices) {
                const ScreenPoint d = displayed_fraction(item, v.u, v.v);
                const ScreenPoint on_quad{quad.min.x + d.x * quad.width(), quad.min.y + d.y * quad.height()};
                EXPECT_TRUE(near(on_quad, v.pos, 1e-3f));
            }
        }
    }
}

}  // namespace
}  // namespace plume
