#include "export/export_layout.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace plume {
namespace {

Item item_at(float x, float y, float w, float h) {
    Item item;
    item.pos = {x, y};
    item.size = {w, h};
    return item;
}

TEST(ExportLayout, OneItemGetsAMarginOf32OnEverySide) {
    // Anywhere on the board, a 100 x 50 item gives a 164 x 114 picture.
    for (const Vec2 at : {Vec2{0, 0}, Vec2{-5000.5f, 1234.25f}, Vec2{90000, -70000}}) {
        const std::vector<Item> items = {item_at(at.x, at.y, 100, 50)};
        const ExportLayout layout = compute_export_layout(items);
        EXPECT_EQ(layout.scale, 1.0f);
        EXPECT_EQ(layout.width, 164u);
        EXPECT_EQ(layout.height, 114u);
        EXPECT_EQ(item_pixel_rect(layout, items[0]), (PixelRect{32, 32, 100, 50})) << at.x;
    }
}

TEST(ExportLayout, WideBoardsAreScaledToTheSideLimit) {
    const std::vector<Item> items = {item_at(0, 0, 100, 100), item_at(19900, 900, 100, 100)};
    const ExportLayout layout = compute_export_layout(items);
    EXPECT_FLOAT_EQ(layout.scale, 8192.0f / 20064.0f);
    EXPECT_EQ(layout.width, 8192u);
    EXPECT_EQ(layout.height, 434u);
    // 32 units of margin and the second item's corner, scaled and rounded.
    EXPECT_EQ(item_pixel_rect(layout, items[1]),
              (PixelRect{std::int64_t(std::round(layout.scale * 19932)),
                         std::int64_t(std::round(layout.scale * 932)), 41, 41}));

    const ExportSizes sizes = export_sizes(layout.scale);
    EXPECT_EQ(sizes.title_bar, 14u);  // 34 s = 13.88
    EXPECT_EQ(sizes.border, 1u);      // 1.5 s = 0.61, at least 1
    EXPECT_FLOAT_EQ(sizes.note_text_size, 18.0f * layout.scale);
    EXPECT_FLOAT_EQ(sizes.note_line_step, 18.0f * layout.scale);  // the canvas's line height
}

TEST(ExportLayout, NaNCoordinatesTakeNoPartInTheBox) {
    std::vector<Item> items = {item_at(10, 10, 100, 50), item_at(NAN, 20, 30, 30)};
    ExportLayout layout = compute_export_layout(items);
    EXPECT_EQ(layout.min.x, 10.0f);
    EXPECT_EQ(layout.max.x, 110.0f);
    EXPECT_EQ(layout.width, 164u);
    EXPECT_EQ(item_pixel_rect(layout, items[1]).x, 0);  // NaN saturates to 0
    EXPECT_EQ(item_pixel_rect(layout, items[1]).width, 30u);

    // Nothing finite at all still gives a one-pixel canvas.
    items = {item_at(NAN, NAN, NAN, NAN)};
    layout = compute_export_layout(items);
    EXPECT_EQ(layout.width, 1u);
    EXPECT_EQ(layout.height, 1u);
}

TEST(ExportLayout, TinyItemsAndBrokenSizesStayWithinLimits) {
    const std::vector<Item> tiny = {item_at(0, 0, 0.2f, 0)};
    EXPECT_EQ(item_pixel_rect(compute_export_layout(tiny), tiny[0]), (PixelRect{32, 32, 1, 1}));

    // A negative size turns the box inside out; the canvas still keeps to 8192.
    const std::vector<Item> inside_out = {item_at(0, 0, -100, -1000)};
    const ExportLayout layout = compute_export_layout(inside_out);
    EXPECT_LE(layout.width, 8192u);
    EXPECT_LE(layout.height, 8192u);
    EXPECT_GE(layout.width, 1u);
}

}  // namespace
}  // namespace plume
