/*
 * Tests CoverageRasterizer, which takes line, quadratic and cubic edges in grid units and yields
 * one signed coverage value per cell, stored row by row at index y * width + x. Each test draws
 * closed contours and then compares the absolute coverage with plain geometry: rectangles against
 * the exact overlap of every cell, a triangle and two circles against their total area. Only
 * absolute values are compared, because the sign follows the winding direction. Overlapping
 * contours add up rather than clamp at one, and edges with non-finite or equal y ends add nothing.
 */
#include "export/coverage_rasterizer.h"

#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace plume {
namespace {

// The counter-clockwise path visits the same corners in reverse order, so its coverage should
// differ from the clockwise one only in sign.
void draw_rect(CoverageRasterizer& r, float x0, float y0, float x1, float y1, bool clockwise = true) {
    const GridPoint a{x0, y0}, b{x1, y0}, c{x1, y1}, d{x0, y1};
    if (clockwise) {
        r.draw_line(a, b); r.draw_line(b, c); r.draw_line(c, d); r.draw_line(d, a);
    } else {
        r.draw_line(a, d); r.draw_line(d, c); r.draw_line(c, b); r.draw_line(b, a);
    }
}

// The covered share of the unit cell (cx, cy) by the axis-aligned rectangle.
float overlap(float cx, float cy, float x0, float y0, float x1, float y1) {
    // The overlap of [cx, cx + 1) with [x0, x1), clamped at zero when they do not meet; for cell 0
    // with x0 = 0.5 and x1 = 2.5 it is min(1, 2.5) - max(0, 0.5) = 0.5.
    const float w = std::max(0.0f, std::min(cx + 1, x1) - std::max(cx, x0));
    const float h = std::max(0.0f, std::min(cy + 1, y1) - std::max(cy, y0));
    // The cell has unit area, so the product is its covered share; for "fractional edges" cell (0,
    // 0) gives 0.5 × 0.75 = 0.375.
    return w * h;
}

struct RectCase {
    const char* name;
    float x0, y0, x1, y1;
};

class RasterizerRect : public ::testing::TestWithParam<RectCase> {};

// Whole, fractional and off-grid rectangles give each cell exactly its covered share.
TEST_P(RasterizerRect, CoverageIsTheCoveredShareOfEachCell) {
    const RectCase& c = GetParam();
    // A fresh rasterizer per winding, since drawing into the same one would add the two contours
    // together.
    for (const bool clockwise : {true, false}) {
        CoverageRasterizer r(6, 5);
        draw_rect(r, c.x0, c.y0, c.x1, c.y1, clockwise);
        const std::vector<float> cov = r.coverage();
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                // Cells beyond a rectangle get an expected share of zero from overlap, so the
                // cases running off the grid check clipping, and the two wholly outside cases
                // expect every cell to stay empty.
                EXPECT_NEAR(std::fabs(cov[y * 6 + x]), overlap(x, y, c.x0, c.y0, c.x1, c.y1), 1e-5)
                    << c.name << " cell " << x << "," << y << (clockwise ? " cw" : " ccw");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RasterizerRect, ::testing::Values(
    RectCase{"whole cells", 1, 1, 4, 3},
    RectCase{"fractional edges", 0.5f, 0.25f, 2.5f, 2.75f},
    RectCase{"inside one cell", 2.2f, 1.3f, 2.7f, 1.9f},
    RectCase{"past the left and top", -3.5f, -2.25f, 1.5f, 2.5f},
    RectCase{"past the right and bottom", 3.25f, 2.5f, 9.0f, 8.0f},
    RectCase{"wholly left of the grid", -4.0f, 1.0f, -1.0f, 3.0f},
    RectCase{"wholly right of the grid", 7.0f, 1.0f, 9.0f, 3.0f}),
    [](const auto& info) {
        // Spaces become underscores so that each case name is a valid gtest parameter name.
        std::string n = info.param.name;
        for (char& ch : n) if (ch == ' ') ch = '_';
        return n;
    });

// The legs run from (1, 1) to (7, 1) and (1, 7), so the area is 6 × 6 / 2 = 18 and the hypotenuse
// is x + y = 8.
TEST(Rasterizer, SlopedEdgesAccumulateTheEnclosedArea) {
    CoverageRasterizer r(8, 8);
    // A right triangle with legs of 6: area 18, cut by the diagonal through cells.
    r.draw_line({1, 1}, {7, 1});
    r.draw_line({7, 1}, {1, 7});
    r.draw_line({1, 7}, {1, 1});
    const std::vector<float> cov = r.coverage();
    float total = 0;
    for (float c : cov) {
        // One non-overlapping contour never covers a cell more than once.
        EXPECT_LE(std::fabs(c), 1.0f + 1e-5f);
        total += std::fabs(c);
    }
    EXPECT_NEAR(total, 18.0f, 1e-4);
    EXPECT_NEAR(std::fabs(cov[2 * 8 + 2]), 1.0f, 1e-5);  // well inside
    // The hypotenuse passes through the corners (6, 2) and (5, 3) of cell (5, 2), cutting it in
    // half.
    EXPECT_NEAR(std::fabs(cov[2 * 8 + 5]), 0.5f, 1e-5);  // the diagonal halves cell (5, 2)
    // Cell (6, 6) lies at x + y ≥ 12, wholly past x + y = 8.
    EXPECT_NEAR(cov[6 * 8 + 6], 0.0f, 1e-6);             // beyond the hypotenuse
}

TEST(Rasterizer, CurvesFillTheirShape) {
    // A circle of radius 10 as four cubic quarters and, separately, as quadratics.
    const float cx = 12, cy = 12, rr = 10, k = 0.5522847f * rr;
    CoverageRasterizer cubic(24, 24);
    cubic.draw_cubic({cx + rr, cy}, {cx + rr, cy + k}, {cx + k, cy + rr}, {cx, cy + rr});
    cubic.draw_cubic({cx, cy + rr}, {cx - k, cy + rr}, {cx - rr, cy + k}, {cx - rr, cy});
    cubic.draw_cubic({cx - rr, cy}, {cx - rr, cy - k}, {cx - k, cy - rr}, {cx, cy - rr});
    cubic.draw_cubic({cx, cy - rr}, {cx + k, cy - rr}, {cx + rr, cy - k}, {cx + rr, cy});

    CoverageRasterizer quad(24, 24);
    const int n = 16;
    for (int i = 0; i < n; ++i) {
        const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n, am = (a0 + a1) / 2;
        // The tangents at the two ends of an arc of angle 2π/n meet on its bisector at distance rr
        // / cos(π/n) from the centre, at angle am.
        const double rc = rr / std::cos(M_PI / n);  // control point on the tangents' crossing
        quad.draw_quad({float(cx + rr * std::cos(a0)), float(cy + rr * std::sin(a0))},
                       {float(cx + rc * std::cos(am)), float(cy + rc * std::sin(am))},
                       {float(cx + rr * std::cos(a1)), float(cy + rr * std::sin(a1))});
    }
    for (const CoverageRasterizer* r : {&cubic, &quad}) {
        const std::vector<float> cov = r->coverage();
        float total = 0;
        for (float c : cov) total += std::fabs(c);
        // The exact area is π × 100 ≈ 314.16; the tolerance allows for the curve approximations.
        EXPECT_NEAR(total, M_PI * rr * rr, 0.5);
        // Cell (12, 12) touches the centre and is fully inside; cell (0, 0) lies more than 10 from
        // the centre.
        EXPECT_NEAR(std::fabs(cov[12 * 24 + 12]), 1.0f, 1e-5);
        EXPECT_NEAR(cov[0], 0.0f, 1e-6);
    }
}

TEST(Rasterizer, OverlappingContoursAddUp) {
    CoverageRasterizer r(4, 4);
    draw_rect(r, 0, 0, 3, 3);
    draw_rect(r, 1, 1, 4, 4);
    const std::vector<float> cov = r.coverage();
    EXPECT_NEAR(std::fabs(cov[0]), 1.0f, 1e-6);
    // Cell (1, 1) lies in both same-winding squares, so its coverage is 2: contributions are
    // summed, not clamped.
    EXPECT_NEAR(std::fabs(cov[1 * 4 + 1]), 2.0f, 1e-6);
    EXPECT_NEAR(std::fabs(cov[3 * 4 + 3]), 1.0f, 1e-6);
}

TEST(Rasterizer, IgnoresNonFiniteAndHorizontalEdges) {
    CoverageRasterizer r(3, 3);
    // An edge with a NaN end, one with an infinite end and a horizontal edge; every cell must stay
    // exactly zero.
    r.draw_line({NAN, 0}, {1, 2});
    r.draw_line({0, INFINITY}, {1, 2});
    r.draw_line({0, 1}, {3, 1});
    for (float c : r.coverage()) EXPECT_EQ(c, 0.0f);
}

}  // namespace
}  // namespace plume
