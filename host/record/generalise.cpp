#include "host/record/generalise.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace orv::host {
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

// How far from the straight way between two kept poses the recording must have gone for the pose where it
// went farthest to be kept too: more than the one cell a steady hand flickers across at a cell's edge.
constexpr double turn_cells = 1.5;

// Distance between two steps in cells: the largest over their landmarks.
double step_distance(const Step& a, const Step& b) { return distance_from(a, b) / 2.0; }

// The centre of a landmark's cell in a step.
std::pair<double, double> centre(const Step& step, std::size_t k) {
    const Cell& c = step.constraints[k].cell;
    return {c.x + c.width / 2.0, c.y + c.height / 2.0};
}

// How far a step lies from the straight way between two others, in cells: the largest over the landmarks.
double off_the_way(const Step& step, const Step& from, const Step& to) {
    double far = 0.0;
    for (std::size_t k = 0; k < step.constraints.size(); ++k) {
        const auto [px, py] = centre(step, k);
        const auto [ax, ay] = centre(from, k);
        const auto [bx, by] = centre(to, k);
        const double dx = bx - ax;
        const double dy = by - ay;
        const double length = dx * dx + dy * dy;
        const double t = length > 0.0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0, 1.0) : 0.0;
        far = std::max(far, std::hypot(px - (ax + t * dx), py - (ay + t * dy)));
    }
    return far;
}

// The steps at which the recording turned, and its last step: between two of them the recording went along a
// straight way, never more than `turn_cells` off it. The starting pose is where the user stood before moving,
// not part of the motion, and a last stretch that comes back to within a cell of it is the way back.
std::vector<std::size_t> turning_poses(const std::vector<Step>& steps) {
    std::vector<bool> kept(steps.size(), false);
    kept.front() = true;
    kept.back() = true;
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, steps.size() - 1}};
    while (!spans.empty()) {
        const auto [from, to] = spans.back();
        spans.pop_back();
        std::size_t farthest = from;
        double far = 0.0;
        for (std::size_t i = from + 1; i < to; ++i) {
            const double off = off_the_way(steps[i], steps[from], steps[to]);
            if (off > far) {
                far = off;
                farthest = i;
            }
        }
        if (far <= turn_cells) continue;
        kept[farthest] = true;
        spans.push_back({from, farthest});
        spans.push_back({farthest, to});
    }
    std::vector<std::size_t> keys;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        if (kept[i]) keys.push_back(i);
    }
    if (keys.size() > 1 && step_distance(steps[keys.back()], steps.front()) <= 1.0) keys.pop_back();
    if (keys.empty()) keys.push_back(0);
    return keys;
}

bool inside(const Cell& cell, const Cell& region) {
    return cell.x >= region.x && cell.y >= region.y && cell.x + cell.width <= region.x + region.width &&
           cell.y + cell.height <= region.y + region.height;
}

bool step_inside(const Step& step, const Step& region) {
    if (step.constraints.size() != region.constraints.size()) return false;
    for (std::size_t k = 0; k < step.constraints.size(); ++k) {
        if (!inside(step.constraints[k].cell, region.constraints[k].cell)) return false;
    }
    return true;
}

// How far the first key pose must lie from the starting pose for the way between them to be kept: more than
// two cells beyond the key pose's region, so that a pose on the way has a region of its own.
constexpr double way_in_cells = 3.0;

// The pose on the way from the starting pose to the first key pose where the recording was first at least
// halfway there, or 0 when the way is short.
std::size_t way_in(const std::vector<Step>& steps, std::size_t first_key) {
    const double way = step_distance(steps[first_key], steps.front());
    if (way <= way_in_cells) return 0;
    for (std::size_t i = 1; i < first_key; ++i) {
        if (step_distance(steps[i], steps.front()) >= way / 2.0) return i;
    }
    return 0;
}

// The key poses as regions; the end pose holds for as long as the recording stayed in its region from when it
// reached it.
// Every session starts where the user stands still, so the starting pose tells nothing about the movement,
// but the way it set off from there does: a key pose reached straight from the start can be reached as well
// from anywhere else, in the wrong order (an uppercut comes up from below the head; the high pose alone also
// fires on a hand that comes round from the side and then drops). So a pose halfway on the way to the first
// key pose is kept before it, unless the recording is one held pose: then being there long enough is the
// input, wherever the hand came from, and the hold keeps a hand passing through from firing.
std::vector<Pose> key_regions(const std::vector<Pose>& poses, int tolerance) {
    std::vector<Step> steps;
    for (const Pose& pose : poses) steps.push_back(pose.step);
    const std::vector<std::size_t> keys = turning_poses(steps);
    const auto region = [&](std::size_t key) {
        Pose pose = poses[key];
        for (SpatialConstraint& c : pose.step.constraints) c.cell = widened(c.cell, 1 + tolerance);
        std::size_t last = key;
        while (last + 1 < poses.size() && step_inside(poses[last + 1].step, pose.step)) ++last;
        pose.time.left_ms = poses[last].time.left_ms;
        return pose;
    };
    std::vector<Pose> out;
    for (std::size_t key : keys) out.push_back(region(key));
    Pose& end = out.back();
    end.step.hold_ms = hold_for(end.time.left_ms - end.time.reached_ms);
    const bool one_held_pose = out.size() == 1 && end.step.hold_ms > 0;
    if (const std::size_t way = way_in(steps, keys.front()); way != 0 && !one_held_pose) {
        out.insert(out.begin(), region(way));
    }
    return out;
}

}  // namespace

std::int32_t hold_for(std::int64_t held_ms) {
    if (held_ms < held_pose_ms) return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(held_ms / 2 / 50 * 50, 1000));
}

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
        if (!how.regions) {
            for (SpatialConstraint& c : pose.step.constraints) c.cell = widened(c.cell, how.tolerance);
        }
        poses.push_back(std::move(pose));
    }
    if (how.regions) {
        poses = key_regions(poses, how.tolerance);
    } else if (how.merge) {
        while (merge_runs(poses)) {
        }
    }
    if (!how.regions) keep_farthest(poses, how.keep);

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
        // Key poses as regions: the attempt starts on reaching the first and ends once the last was held.
        const std::int64_t recorded =
            how.regions ? poses.back().time.reached_ms + poses.back().step.hold_ms - poses.front().time.reached_ms
            : poses.size() > 1 ? poses.back().time.reached_ms - poses.front().time.left_ms
                               : 0;
        motion.max_duration_ms = duration_with_margin(recorded);
    }
}

}  // namespace orv::host
