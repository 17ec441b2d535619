// Body-relative grid geometry: image <-> grid mapping, cell containment, segment crossing.
// The per-frame functions are defined here so that they inline into the recognition loops.
#pragma once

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
        return {(dx * c + dy * s) / scale + 4.5f, (dy * c - dx * s) / scale + 3.5f};
    }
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
float crossing(Vec2 a, Vec2 b, const Edges& cell);
inline float crossing(Vec2 a, Vec2 b, const Cell& cell) { return crossing(a, b, cell.edges()); }

}  // namespace orv
