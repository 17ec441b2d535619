// Body-relative grid geometry: image <-> grid mapping, cell containment, segment crossing, distance.
// The per-frame functions are defined here so that they inline into the recognition loops.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orv {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

// The edges of a cell in grid units; left and top inside, right and bottom outside.
struct Edges {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    bool contains(Vec2 p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
};

// A rectangle of grid cells; left and top edges inside, right and bottom edges outside.
struct Cell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 1;
    std::int32_t height = 1;
    bool operator==(const Cell&) const = default;

    Edges edges() const {
        return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x) + static_cast<float>(width),
                static_cast<float>(y) + static_cast<float>(height)};
    }
    bool contains(Vec2 p) const { return edges().contains(p); }
};

// The body grid's cells: columns 0 to 8 and rows 0 to 6, with the shoulder midpoint at their centre.
inline constexpr int grid_columns = 9;
inline constexpr int grid_rows = 7;

// The shoulder midpoint maps to (4.5, 3.5); one cell is `scale` image units.
struct Grid {
    bool valid = false;
    bool calibrated = false;
    Vec2 origin{0.0f, 0.0f};
    Vec2 axis{1.0f, 0.0f};
    float scale = 0.0f;
    float reference_width = 0.0f;

    Vec2 local(Vec2 p) const {
        const float dx = p.x - origin.x;
        const float dy = p.y - origin.y;
        const float c = axis.x;
        const float s = axis.y;
        return {(dx * c + dy * s) / scale + grid_columns / 2.0f, (dy * c - dx * s) / scale + grid_rows / 2.0f};
    }
    // The image point (x scaled by the aspect) of a grid point: the inverse of local().
    Vec2 metric(Vec2 q) const;
};

// Euclidean length of a - b, without a library call: the squares of two floats are exact in double, so their
// sum rounds once and its root once more on the way back to float, as glibc's hypotf (2.35 and later)
// computes it. An infinite side wins over a NaN one, as there.
inline float distance(Vec2 a, Vec2 b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    if (std::isinf(dx) || std::isinf(dy)) return INFINITY;
    const double x = dx;
    const double y = dy;
    return static_cast<float>(std::sqrt(x * x + y * y));
}

// Parameter (0..1) at which the segment a->b enters the cell, or -1 when it never does.
// Clipping treats all four edges as closed.
inline float crossing(Vec2 a, Vec2 b, const Edges& cell) {
    const float x0 = cell.left;
    const float x1 = cell.right;
    const float y0 = cell.top;
    const float y1 = cell.bottom;

    float start = 0.0f;
    float end = 1.0f;
    const float dx = b.x - a.x;
    if (std::fabs(dx) < 1e-6f) {
        if (a.x < x0 || a.x >= x1) return -1.0f;
    } else {
        const float ta = (x0 - a.x) / dx;
        const float tb = (x1 - a.x) / dx;
        start = std::max(0.0f, std::min(ta, tb));
        end = std::min(1.0f, std::max(ta, tb));
        if (end < start) return -1.0f;
    }

    const float dy = b.y - a.y;
    if (std::fabs(dy) < 1e-6f) {
        if (a.y < y0 || a.y >= y1) return -1.0f;
        return start;
    }
    const float sa = (y0 - a.y) / dy;
    const float sb = (y1 - a.y) / dy;
    const float s_start = std::max(std::min(sa, sb), start);
    const float s_end = std::min(std::max(sa, sb), end);
    if (s_end < s_start) return -1.0f;
    return s_start;
}
inline float crossing(Vec2 a, Vec2 b, const Cell& cell) { return crossing(a, b, cell.edges()); }

}  // namespace orv
