#include "engine/geometry.hpp"

namespace orv {

Vec2 Grid::metric(Vec2 q) const {
    const float a = (q.x - grid_columns / 2.0f) * scale;
    const float b = (q.y - grid_rows / 2.0f) * scale;
    const float c = axis.x;
    const float s = axis.y;
    return {origin.x + a * c - b * s, origin.y + a * s + b * c};
}

}  // namespace orv
