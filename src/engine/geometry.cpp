#include "engine/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace orv {

Vec2 Grid::metric(Vec2 q) const {
    const float a = (q.x - 4.5f) * scale;
    const float b = (q.y - 3.5f) * scale;
    const float c = axis.x;
    const float s = axis.y;
    return {origin.x + a * c - b * s, origin.y + a * s + b * c};
}

float crossing(Vec2 a, Vec2 b, const Edges& cell) {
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

}  // namespace orv
