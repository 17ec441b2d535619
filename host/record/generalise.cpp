#include "host/record/generalise.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace orv::tools {
namespace {

constexpr std::int32_t grid_min = -9;
constexpr std::int32_t grid_max = 18;

Cell widened(Cell c, int cells) {
    const std::int32_t x0 = std::max(grid_min, c.x - cells);
    const std::int32_t y0 = std::max(grid_min, c.y - cells);
    const std::int32_t x1 = std::min(grid_max, c.x + c.width + cells);
    const std::int32_t y1 = std::min(grid_max, c.y + c.height + cells);
    return Cell{x0, y0, x1 - x0, y1 - y0};
}

bool overlap(const Cell& a, const Cell& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool steps_overlap(const Step& a, const Step& b) {
    if (a.constraints.size() != b.constraints.size()) return false;
    for (std::size_t k = 0; k < a.constraints.size(); ++k) {
        if (!overlap(a.constraints[k].cell, b.constraints[k].cell)) return false;
    }
    return true;
}

// Distance between cell centres, twice over (whole numbers, no rounding).
double distance(const Cell& a, const Cell& b) {
    const double dx = (2.0 * a.x + a.width) - (2.0 * b.x + b.width);
    const double dy = (2.0 * a.y + a.height) - (2.0 * b.y + b.height);
    return std::sqrt(dx * dx + dy * dy);
}

struct Pose {
    Step step;
    StepTime time;
    double distance = 0.0;  // from the starting pose
};

double distance_from(const Step& step, const Step& start) {
    double far = 0.0;
    for (std::size_t k = 0; k < step.constraints.size() && k < start.constraints.size(); ++k) {
        far = std::max(far, distance(step.constraints[k].cell, start.constraints[k].cell));
    }
    return far;
}

// One pass: every run of steps in which each overlaps the one before becomes its farthest pose. Returns
// whether anything merged.
bool merge_runs(std::vector<Pose>& poses) {
    std::vector<Pose> out;
    const Step* previous = nullptr;
    for (Pose& pose : poses) {
        const bool joins = previous != nullptr && steps_overlap(*previous, pose.step);
        previous = &pose.step;
        if (!joins) {
            out.push_back(pose);
        } else if (pose.distance > out.back().distance) {
            out.back() = pose;
        }
    }
    const bool merged = out.size() < poses.size();
    poses = std::move(out);
    return merged;
}

void keep_farthest(std::vector<Pose>& poses, std::size_t keep) {
    if (keep == 0 || poses.size() <= keep) return;
    std::vector<std::size_t> order(poses.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return poses[a].distance > poses[b].distance; });
    order.resize(keep);
    std::sort(order.begin(), order.end());
    std::vector<Pose> kept;
    for (std::size_t i : order) kept.push_back(std::move(poses[i]));
    poses = std::move(kept);
}

}  // namespace

std::int64_t duration_with_margin(std::int64_t recorded_ms) {
    const std::int64_t recorded = std::max<std::int64_t>(0, recorded_ms);
    const std::int64_t with_margin = std::max(recorded + recorded / 2, recorded + 100);
    return std::min<std::int64_t>(with_margin, 10000);
}

void generalise(Motion& motion, const std::vector<StepTime>& times, const Generalisation& how) {
    if (times.size() != motion.steps.size()) throw std::logic_error("one time per recorded step");
    if (motion.steps.empty()) return;
    const Step start = motion.steps.front();

    std::vector<Pose> poses;
    for (std::size_t i = 0; i < motion.steps.size(); ++i) {
        Pose pose{std::move(motion.steps[i]), times[i], 0.0};
        pose.distance = distance_from(pose.step, start);
        for (SpatialConstraint& c : pose.step.constraints) c.cell = widened(c.cell, how.tolerance);
        poses.push_back(std::move(pose));
    }
    if (how.merge) {
        while (merge_runs(poses)) {
        }
    }
    keep_farthest(poses, how.keep);

    motion.steps.clear();
    for (Pose& pose : poses) {
        Step step = std::move(pose.step);
        step.id = "recorded_step_" + std::to_string(motion.steps.size());
        for (std::size_t k = 0; k < step.constraints.size(); ++k) {
            step.constraints[k].id = step.id + "_" + std::to_string(k);
        }
        motion.steps.push_back(std::move(step));
    }
    if (how.timing) {
        const std::int64_t recorded = poses.size() > 1 ? poses.back().time.reached_ms - poses.front().time.left_ms : 0;
        motion.max_duration_ms = duration_with_margin(recorded);
    }
}

}  // namespace orv::tools
