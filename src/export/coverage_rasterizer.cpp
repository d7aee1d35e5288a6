#include "export/coverage_rasterizer.h"

#include <algorithm>
#include <cmath>

namespace plume {
namespace {

// Flattening keeps every chord within this many pixels of its curve.
constexpr double kTolerance = 0.01;
constexpr int kMaxPieces = 1024;

// Integral of clamp(t, 0, 1) from -infinity to t: the share of a cell [c, c + 1]
// that lies right of an edge, integrated over the edge's horizontal extent.
double ramp_integral(double t) {
    if (t <= 0.0) return 0.0;
    if (t < 1.0) return 0.5 * t * t;
    return t - 0.5;
}

int pieces_for(double deviation) {
    if (!(deviation > 0.0)) return 1;
    const double n = std::ceil(std::sqrt(deviation / kTolerance));
    return int(std::clamp(n, 1.0, double(kMaxPieces)));
}

}  // namespace

CoverageRasterizer::CoverageRasterizer(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), deltas_(std::size_t(width) * height, 0.0f) {}

std::vector<float> CoverageRasterizer::coverage() const {
    std::vector<float> out(deltas_.size());
    for_each_cell([&](std::uint32_t column, std::uint32_t row, float c) {
        out[std::size_t(row) * width_ + column] = c;
    });
    return out;
}

// An edge crossing one row from x_top (at its upper end) to x_bottom, spanning dy
// of the row's height (negative for an edge going up). The coverage the edge adds
// to cell c is dy times the mean, along the edge, of the share of [c, c + 1] right
// of it; that mean is a difference of ramp integrals. Cells are told only how much
// the coverage grows from their left neighbour.
void CoverageRasterizer::add_row_piece(std::uint32_t row, double x_top, double x_bottom, double dy) {
    if (width_ == 0) return;
    const double xl = std::min(x_top, x_bottom);
    const double xr = std::max(x_top, x_bottom);
    const double span = xr - xl;
    const auto share = [&](double c) {  // coverage added to cell c
        if (span < 1e-9) return dy * std::clamp(c + 1.0 - 0.5 * (xl + xr), 0.0, 1.0);
        return dy * (ramp_integral(c + 1.0 - xl) - ramp_integral(c + 1.0 - xr)) / span;
    };

    // Cells before floor(xl) get nothing and cells from floor(xr) + 1 on get all
    // of dy; those before the grid all count towards column 0.
    const double first = std::floor(xl);
    const double last = std::floor(xr) + 1.0;
    float* deltas = &deltas_[std::size_t(row) * width_];
    const double w = double(width_);
    if (last < 0.0) {
        deltas[0] += float(dy);
        return;
    }
    double c = std::max(first, 0.0);
    double previous = 0.0;  // so column 0 also takes what fell left of the grid
    const double end = std::min(last, w - 1.0);
    for (; c <= end; c += 1.0) {
        const double now = share(c);
        deltas[std::size_t(c)] += float(now - previous);
        previous = now;
    }
}

void CoverageRasterizer::draw_line(GridPoint from, GridPoint to) {
    double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    if (y0 == y1) return;  // a horizontal edge changes no row's coverage
    double direction = 1.0;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        direction = -1.0;
    }
    const double top = std::max(y0, 0.0);
    const double bottom = std::min(y1, double(height_));
    if (top >= bottom) return;
    const double dxdy = (x1 - x0) / (y1 - y0);
    const auto x_at = [&](double y) { return x0 + (y - y0) * dxdy; };

    for (double row = std::floor(top); row < bottom; row += 1.0) {
        const double ya = std::max(row, top);
        const double yb = std::min(row + 1.0, bottom);
        if (yb <= ya) continue;
        add_row_piece(std::uint32_t(row), x_at(ya), x_at(yb), (yb - ya) * direction);
    }
}

void CoverageRasterizer::draw_quad(GridPoint p0, GridPoint p1, GridPoint p2) {
    // A quadratic's chords of n equal parameter steps stray at most |p0 - 2 p1 + p2| / (4 n²).
    const double dx = double(p0.x) - 2.0 * p1.x + p2.x;
    const double dy = double(p0.y) - 2.0 * p1.y + p2.y;
    const int n = pieces_for(std::hypot(dx, dy) / 4.0);
    GridPoint previous = p0;
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n, u = 1.0 - t;
        const GridPoint next = i == n ? p2
            : GridPoint{float(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x),
                        float(u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y)};
        draw_line(previous, next);
        previous = next;
    }
}

void CoverageRasterizer::draw_cubic(GridPoint p0, GridPoint p1, GridPoint p2, GridPoint p3) {
    // The second derivative of a cubic is bounded by 6 times its larger second
    // difference of control points, so the chords stray at most 3/4 of that over n².
    const double ax = double(p0.x) - 2.0 * p1.x + p2.x, ay = double(p0.y) - 2.0 * p1.y + p2.y;
    const double bx = double(p1.x) - 2.0 * p2.x + p3.x, by = double(p1.y) - 2.0 * p2.y + p3.y;
    const int n = pieces_for(0.75 * std::max(std::hypot(ax, ay), std::hypot(bx, by)));
    GridPoint previous = p0;
    for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n, u = 1.0 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        const GridPoint next = i == n ? p3
            : GridPoint{float(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
                        float(a * p0.y + b * p1.y + c * p2.y + d * p3.y)};
        draw_line(previous, next);
        previous = next;
    }
}

}  // namespace plume
