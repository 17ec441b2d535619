// Frame projection, constraint tests, scope evaluation and the per-frame recognition pass.
#include "engine/constraints.hpp"

#include <algorithm>
#include <cmath>

#include "input/landmark.hpp"

namespace orv {
namespace {

constexpr std::int32_t nose = 0;
constexpr std::int32_t left_ear = 7;
constexpr std::int32_t right_ear = 8;

}  // namespace

bool point_usable(const FramePoint& point) noexcept {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.visibility) &&
           point.visibility >= 0.6f && point.visibility <= 1.0f && point.x >= 0.0f && point.x <= 1.0f &&
           point.y >= 0.0f && point.y <= 1.0f;
}

FramePoint body_point(const Frame& frame, std::int32_t index) noexcept {
    if (index >= 0 && index < static_cast<std::int32_t>(body_point_count)) {
        return frame.points[static_cast<std::size_t>(index)];
    }
    if (index != head_landmark) return FramePoint{};
    const FramePoint& l = frame.points[left_ear];
    const FramePoint& r = frame.points[right_ear];
    if (!point_usable(l) || !point_usable(r)) return frame.points[nose];
    FramePoint head;
    head.x = (l.x + r.x) * 0.5f;
    head.y = (l.y + r.y) * 0.5f;
    head.visibility = std::min(l.visibility, r.visibility);
    if (l.has_z && r.has_z) {
        head.z = (l.z + r.z) * 0.5f;
        head.has_z = true;
    }
    if (l.has_world && r.has_world) {
        head.world_x = (l.world_x + r.world_x) * 0.5f;
        head.world_y = (l.world_y + r.world_y) * 0.5f;
        head.world_z = (l.world_z + r.world_z) * 0.5f;
        head.has_world = true;
    }
    return head;
}

const Projection& Engine::project_frame(const Frame& frame, const Grid& target, bool body, bool mirrored) {
    const std::size_t slot = 2 * static_cast<std::size_t>(body) + static_cast<std::size_t>(mirrored);
    Projection& projection = projections[slot];
    if (projected[slot]) return projection;
    for (std::int32_t i = 0; i < landmark_index_count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const FramePoint p = body_point(frame, mirrored ? mirrored_landmark(i) : i);
        projection.visible[at] = point_usable(p);
        projection.position[at] = {p.x * frame.aspect, p.y};
        Vec2 q = target.local(projection.position[at]);
        if (mirrored) q.x = 9.0f - q.x;
        projection.local[at] = q;
    }
    projected[slot] = true;
    return projection;
}

void Engine::recognise_constraints(const Frame& /*frame*/, bool /*fresh*/, bool /*window500*/) {
    projected.fill(false);
}

}  // namespace orv
