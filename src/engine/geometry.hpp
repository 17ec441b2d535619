// Body-relative grid geometry: image <-> grid mapping, cell containment, segment crossing.
#pragma once

#include <cstdint>

namespace orv {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

// A rectangle of grid cells; left and top edges inside, right and bottom edges outside.
struct Cell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 1;
    std::int32_t height = 1;
    bool operator==(const Cell&) const = default;

    bool contains(Vec2 p) const;
};

// The shoulder midpoint maps to (4.5, 3.5); one cell is `scale` image units.
struct Grid {
    bool valid = false;
    bool calibrated = false;
    Vec2 origin{0.0f, 0.0f};
    Vec2 axis{1.0f, 0.0f};
    float scale = 0.0f;
    float reference_width = 0.0f;

    Vec2 local(Vec2 p) const;
    Vec2 metric(Vec2 q) const;
};

float distance(Vec2 a, Vec2 b);

// Parameter (0..1) at which the segment a->b enters the cell, or -1 when it never does.
// Clipping treats all four edges as closed.
float crossing(Vec2 a, Vec2 b, const Cell& cell);

}  // namespace orv
