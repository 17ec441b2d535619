/*
 * Turns grid coordinates back into image positions, reversing Grid::local by scaling, rotating and
 * shifting.
 */
#include "engine/geometry.hpp"

namespace orv {

Vec2 Grid::metric(Vec2 q) const {
    const float a = (q.x - 4.5f) * scale;
    const float b = (q.y - 3.5f) * scale;
    const float c = axis.x;
    const float s = axis.y;
    return {origin.x + a * c - b * s, origin.y + a * s + b * c};
}

}  // namespace orv
