/*
 * Tests the composition guides laid over a screen rectangle. guide_polylines turns an item's guide
 * kind and orientation bits into screen-space polylines, built from arc_points and placed by
 * map_guide_polylines_to_rect. The tests check polyline counts, grid fractions, the arc sampler,
 * the mirror/swap/stretch mapping, and the golden spiral and diagonal geometry, each against
 * points worked out by hand from the rectangle's size.
 */
#include "app/geometry/guides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "point_matchers.h"

namespace plume {
namespace {

using geometry_test::near;

// 1/phi rounded to six places; at sizes of a few hundred pixels the rounding error is far below
// the 1e-3 tolerance the spiral tests use.
constexpr float kInvPhi = 0.618034f;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// Only the guide and orientation fields of a default Item are set, so guide_polylines is exercised
// through the same entry point as a real item; orientation 0 means neither mirror bit is set.
GuidePolylines guide_over(Guide guide, const ScreenRect& rect, std::uint8_t orientation = 0) {
    Item item;
    item.guide = guide;
    item.guide_orientation = orientation;
    return guide_polylines(item, rect);
}

bool on_border(ScreenPoint p, const ScreenRect& r) {
    constexpr float e = 1e-3f;
    // A point must lie inside the rectangle grown by e and also within e of one edge line; the
    // edge test alone would accept points far outside along that line.
    const bool inside = p.x >= r.min.x - e && p.x <= r.max.x + e && p.y >= r.min.y - e && p.y <= r.max.y + e;
    const bool edge = std::abs(p.x - r.min.x) < e || std::abs(p.x - r.max.x) < e || std::abs(p.y - r.min.y) < e ||
                      std::abs(p.y - r.max.y) < e;
    return inside && edge;
}

// Thirds and PhiGrid give two vertical and two horizontal lines, Center one of each, Diagonals two
// diagonals plus four reciprocals, and the spiral ten divider/arc pairs.
TEST(GuidePolylines, CountsAndPointsPerGuide) {
    struct Case { Guide guide; std::size_t polylines; };
    const Case cases[] = {
        {Guide::None, 0}, {Guide::Thirds, 4}, {Guide::PhiGrid, 4},
        {Guide::GoldenSpiral, 20}, {Guide::Diagonals, 6}, {Guide::Center, 2},
    };
    const ScreenRect rect{{0, 0}, {300, 200}};
    for (const Case& c : cases) {
        const GuidePolylines lines = guide_over(c.guide, rect);
        ASSERT_EQ(lines.size(), c.polylines) << int(c.guide);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The spiral alternates a dividing segment with a 17-point arc.
            const std::size_t points = c.guide == Guide::GoldenSpiral && i % 2 == 1 ? 17 : 2;
            EXPECT_EQ(lines[i].size(), points) << int(c.guide) << " polyline " << i;
        }
    }
}

// The rectangle is 60 × 30 at (10, 20), so fraction f puts the vertical line at x = 10 + 60f and
// the horizontal one at y = 20 + 30f; for the first third both are 30. Lines come in pairs by
// increasing fraction: vertical first, then horizontal.
TEST(GuidePolylines, GridLinesInOrder) {
    const ScreenRect rect{{10, 20}, {70, 50}};
    struct Case { Guide guide; std::vector<float> fractions; };
    const Case cases[] = {
        {Guide::Thirds, {1.0f / 3, 2.0f / 3}},
        {Guide::PhiGrid, {0.381966f, 0.618034f}},
        {Guide::Center, {0.5f}},
    };
    for (const Case& c : cases) {
        const GuidePolylines lines = guide_over(c.guide, rect);
        ASSERT_EQ(lines.size(), 2 * c.fractions.size());
        for (std::size_t i = 0; i < c.fractions.size(); ++i) {
            const float x = 10 + c.fractions[i] * 60;
            const float y = 20 + c.fractions[i] * 30;
            SCOPED_TRACE(testing::Message() << "guide " << int(c.guide) << " line " << i);
            EXPECT_TRUE(near(lines[2 * i][0], {x, 20}));
            EXPECT_TRUE(near(lines[2 * i][1], {x, 50}));
            EXPECT_TRUE(near(lines[2 * i + 1][0], {10, y}));
            EXPECT_TRUE(near(lines[2 * i + 1][1], {70, y}));
        }
    }
}

TEST(ArcPoints, IndexRangeAndAngles) {
    const ScreenPoint centre{1, 1};
    // With the range 0 to 16 the sweep is cut into 16 equal steps, giving 17 points; point 8 is at
    // 45°, so it sits at centre + 2·(√2/2, √2/2).
    const GuidePolyline quarter = arc_points(centre, 2, 0, kHalfPi, 0, 16);
    ASSERT_EQ(quarter.size(), 17u);
    EXPECT_TRUE(near(quarter.front(), {3, 1}));
    EXPECT_TRUE(near(quarter[8], {1 + std::sqrt(2.0f), 1 + std::sqrt(2.0f)}));
    EXPECT_TRUE(near(quarter.back(), {1, 3}));  // +y is down: a positive sweep turns clockwise on screen

    // A single index yields exactly that sample, matching the same index from the full range.
    const GuidePolyline one = arc_points(centre, 2, 0, kHalfPi, 8, 8);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(near(one[0], quarter[8]));
    // A first index past the last gives no points.
    EXPECT_TRUE(arc_points(centre, 2, 0, kHalfPi, 5, 4).empty());
}

TEST(MapGuidePolylinesToRect, MirrorsThenTransposesThenStretches) {
    struct Case { std::uint8_t orientation; bool transpose; ScreenPoint expected; };
    // Canonical (0.25·aspect, 0.75) is (0.25, 0.75) once divided by the aspect.
    const Case cases[] = {
        {0, false, {150, 500}}, {1, false, {250, 500}}, {2, false, {150, 300}}, {3, false, {250, 300}},
        {4, false, {150, 500}},  // bits above the two low ones are ignored
        {0, true, {250, 300}},   // swapped: (0.75, 0.25)
        {1, true, {250, 500}},   // mirrored x first, (0.75, 0.75), then swapped
        {2, true, {150, 300}},   // (0.25, 0.25)
    };
    const ScreenRect rect{{100, 200}, {300, 600}};
    for (const Case& c : cases) {
        // The first point is canonical (0.25·aspect, 0.75); the second polyline is the canonical
        // frame's opposite corners (0, 0) and (aspect, 1).
        GuidePolylines lines = {{{0.25f * 1.618034f, 0.75f}}, {{0, 0}, {1.618034f, 1}}};
        // Worked case: dividing by the aspect gives (0.25, 0.75), and stretching into the 200 ×
        // 400 rectangle at (100, 200) gives x = 100 + 0.25·200 = 150 and y = 200 + 0.75·400 = 500.
        // Bit 0 mirrors x to 0.75, giving 250.
        map_guide_polylines_to_rect(lines, 1.618034f, c.orientation, c.transpose, rect);
        SCOPED_TRACE(testing::Message() << "orientation " << int(c.orientation) << " transpose " << c.transpose);
        EXPECT_TRUE(near(lines[0][0], c.expected));
        // Every polyline is rewritten, corners onto corners.
        EXPECT_TRUE(rect.contains(lines[1][0]) && rect.contains(lines[1][1]));
        // Mirroring and swapping both send opposite corners to opposite corners, so their sum
        // stays min + max = (400, 800) in every case.
        EXPECT_TRUE(near(lines[1][0] + lines[1][1], {400, 800}));
    }
}

TEST(GoldenSpiral, LandscapeStartsAtTheBottomLeftAndCutsTheFirstSquareAtTheLeft) {
    const ScreenRect rect{{0, 0}, {320, 200}};
    const GuidePolylines lines = guide_over(Guide::GoldenSpiral, rect);
    ASSERT_EQ(lines.size(), 20u);
    // First square: the vertical divider at 1/phi of the width.
    EXPECT_TRUE(near(lines[0][0], {kInvPhi * 320, 0}, 1e-3f));
    EXPECT_TRUE(near(lines[0][1], {kInvPhi * 320, 200}, 1e-3f));
    EXPECT_TRUE(near(lines[1].front(), {0, 200}, 1e-3f));
    EXPECT_TRUE(near(lines[1].back(), {kInvPhi * 320, 0}, 1e-3f));
    // Second square, cut at the top of what is left: a horizontal divider at 1/phi of the height.
    EXPECT_TRUE(near(lines[2][0], {kInvPhi * 320, kInvPhi * 200}, 1e-3f));
    EXPECT_TRUE(near(lines[2][1], {320, kInvPhi * 200}, 1e-3f));
    EXPECT_TRUE(near(lines[3].back(), {320, kInvPhi * 200}, 1e-3f));
}

TEST(GoldenSpiral, ArcsJoinAndWindInwards) {
    // A rectangle of exactly phi : 1 makes every square cut leave a golden rectangle again, so all
    // ten arcs are full quarter turns.
    const ScreenRect rect{{0, 0}, {1.618034f * 100, 100}};
    const GuidePolylines lines = guide_over(Guide::GoldenSpiral, rect);
    ASSERT_EQ(lines.size(), 20u);
    // Infinity lets the first arc's chord pass the shrinking check.
    float previous_chord = INFINITY;
    for (std::size_t i = 3; i < lines.size(); i += 2) {
        EXPECT_TRUE(near(lines[i].front(), lines[i - 2].back(), 1e-3f)) << "arc " << i / 2;
        const ScreenPoint chord = lines[i].back() - lines[i].front();
        const float length = std::hypot(chord.x, chord.y);
        EXPECT_LT(length, previous_chord) << "arc " << i / 2;
        previous_chord = length;
        // Each arc's end is the end of its own dividing segment: the square it spans.
        const bool at_divider = near(lines[i].back(), lines[i - 1][0], 1e-3f) || near(lines[i].back(), lines[i - 1][1], 1e-3f);
        EXPECT_TRUE(at_divider) << "arc " << i / 2;
    }
    // Every point stays on the rectangle, edges included.
    for (const GuidePolyline& line : lines) {
        // Clamping a point into the rectangle must not move it, which holds exactly when it is
        // inside or on an edge.
        for (ScreenPoint p : line) EXPECT_TRUE(near(p, {std::clamp(p.x, 0.0f, rect.max.x), std::clamp(p.y, 0.0f, 100.0f)}, 1e-3f));
    }
}

TEST(GoldenSpiral, PortraitIsTransposedAndCutsTheFirstSquareAtTheTop) {
    // Portrait: the canonical landscape drawing is transposed, so the first divider runs across at
    // y = 20 + 0.618·320 ≈ 217.8.
    const ScreenRect rect{{10, 20}, {210, 340}};  // 200 × 320
    const GuidePolylines lines = guide_over(Guide::GoldenSpiral, rect);
    ASSERT_EQ(lines.size(), 20u);
    const float y = 20 + kInvPhi * 320;
    EXPECT_TRUE(near(lines[0][0], {10, y}, 1e-3f));
    EXPECT_TRUE(near(lines[0][1], {210, y}, 1e-3f));
    // The canonical bottom-left start lands on the top-right corner.
    EXPECT_TRUE(near(lines[1].front(), {210, 20}, 1e-3f));
    EXPECT_TRUE(near(lines[1].back(), {10, y}, 1e-3f));
}

TEST(GoldenSpiral, SquareRectangleIsNotTransposed) {
    // Equal sides take the landscape path, so the first divider is still vertical.
    const GuidePolylines lines = guide_over(Guide::GoldenSpiral, {{0, 0}, {100, 100}});
    EXPECT_TRUE(near(lines[0][0], {kInvPhi * 100, 0}, 1e-3f));
}

// Setting both mirror bits reflects every point through the centre, p → min + max − p. Orientation
// 7 must match 3 exactly, so bits above the low two are ignored. One landscape and one portrait
// rectangle cover both the plain and the transposed paths.
TEST(GoldenSpiral, BothMirrorsMakeAHalfTurn) {
    for (const ScreenRect rect : {ScreenRect{{0, 0}, {300, 180}}, ScreenRect{{5, 5}, {105, 305}}}) {
        const GuidePolylines plain = guide_over(Guide::GoldenSpiral, rect, 0);
        const GuidePolylines both = guide_over(Guide::GoldenSpiral, rect, 3);
        const GuidePolylines high_bits = guide_over(Guide::GoldenSpiral, rect, 7);
        ASSERT_EQ(plain.size(), both.size());
        const ScreenPoint twice_centre = rect.min + rect.max;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            for (std::size_t j = 0; j < plain[i].size(); ++j) {
                EXPECT_TRUE(near(both[i][j], twice_centre - plain[i][j], 1e-3f)) << i << " " << j;
                EXPECT_EQ(high_bits[i][j], both[i][j]);
            }
        }
    }
}

// Order is main diagonal, anti-diagonal, then the reciprocals. In a square a line from a corner
// perpendicular to a diagonal runs along the other diagonal, ending at the opposite corner.
TEST(Diagonals, SquareReciprocalsCoincideWithTheDiagonals) {
    const ScreenRect r{{10, 10}, {110, 110}};
    const ScreenPoint tl{10, 10}, tr{110, 10}, br{110, 110}, bl{10, 110};
    const GuidePolylines lines = guide_over(Guide::Diagonals, r);
    ASSERT_EQ(lines.size(), 6u);
    const std::array<std::array<ScreenPoint, 2>, 6> expected = {{
        {tl, br}, {tr, bl}, {tr, bl}, {bl, tr}, {tl, br}, {br, tl},
    }};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(near(lines[i][0], expected[i][0])) << i;
        EXPECT_TRUE(near(lines[i][1], expected[i][1])) << i;
    }
}

TEST(Diagonals, ReciprocalsArePerpendicularAndEndOnTheBorder) {
    for (const ScreenRect r : {ScreenRect{{0, 0}, {200, 100}}, ScreenRect{{-50, 30}, {10, 330}}}) {
        const GuidePolylines lines = guide_over(Guide::Diagonals, r);
        ASSERT_EQ(lines.size(), 6u);
        const ScreenPoint main = r.max - r.min;                                       // TL to BR
        const ScreenPoint anti = ScreenPoint{r.min.x, r.max.y} - ScreenPoint{r.max.x, r.min.y};  // TR to BL
        for (std::size_t i = 2; i < 6; ++i) {
            const ScreenPoint d = lines[i][1] - lines[i][0];
            // Indices 2 and 3 are perpendicular to the main diagonal, 4 and 5 to the
            // anti-diagonal.
            const ScreenPoint other = i < 4 ? main : anti;
            // The dot product tolerance is 1e-2 because the coordinates are in the hundreds.
            EXPECT_NEAR(d.x * other.x + d.y * other.y, 0.0f, 1e-2f) << i;
            EXPECT_TRUE(on_border(lines[i][1], r)) << i << " ends at " << lines[i][1];
            // A segment that had collapsed to a point would pass the perpendicularity check, so a
            // real length is required.
            EXPECT_GT(std::hypot(d.x, d.y), 1.0f) << i;
        }
    }
}

TEST(Diagonals, FlatOrEmptyRectanglesStayFinite) {
    // These are a zero-height rectangle, a zero-width one and a single point.
    for (const ScreenRect r : {ScreenRect{{0, 5}, {100, 5}}, ScreenRect{{5, 0}, {5, 100}}, ScreenRect{{7, 7}, {7, 7}}}) {
        const GuidePolylines lines = guide_over(Guide::Diagonals, r);
        ASSERT_EQ(lines.size(), 6u);
        for (std::size_t i = 2; i < 6; ++i) {
            // No room for a perpendicular: the segment collapses onto its corner.
            EXPECT_TRUE(near(lines[i][1], lines[i][0])) << i << " ends at " << lines[i][1];
        }
    }
}

}  // namespace
}  // namespace plume
