#pragma once
// Signed-area coverage accumulation for filled outlines. Edges are drawn in grid
// coordinates (x right, y down, one unit per pixel); every edge adds, to each cell
// of the rows it crosses, the signed change of coverage it causes there. Summing a
// row's cells from the left then gives each pixel's covered fraction for any closed
// outline, whatever its winding: |coverage| is 1 inside, 0 outside, and above 1
// where contours overlap.
//
// Edges may reach outside the grid: parts left of it count towards the first
// column (they cover everything to their right), parts right of, above or below
// it are dropped, so a grid cut out of a larger one gives the same pixels.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plume {

struct GridPoint {
    float x = 0.0f;
    float y = 0.0f;
};

class CoverageRasterizer {
public:
    CoverageRasterizer(std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    void draw_line(GridPoint from, GridPoint to);
    void draw_quad(GridPoint from, GridPoint control, GridPoint to);
    void draw_cubic(GridPoint from, GridPoint control1, GridPoint control2, GridPoint to);

    // Calls f(column, row, signed coverage) for every cell in row-major order.
    template <typename F>
    void for_each_cell(F&& f) const {
        for (std::uint32_t row = 0; row < height_; ++row) {
            const float* deltas = &deltas_[std::size_t(row) * width_];
            float coverage = 0.0f;
            for (std::uint32_t column = 0; column < width_; ++column) {
                coverage += deltas[column];
                f(column, row, coverage);
            }
        }
    }

    // The accumulated coverage of every cell, row-major (for tests and tools).
    std::vector<float> coverage() const;

private:
    void add_row_piece(std::uint32_t row, double x_top, double x_bottom, double dy);

    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<float> deltas_;  // per row, the change of coverage from the cell to its left
};

}  // namespace plume
