// Frame projection, constraint tests, scope evaluation and the per-frame recognition pass.
#include "engine/constraints.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "input/landmark.hpp"
#include "session/gesture.hpp"

namespace orv {
namespace {

constexpr std::int32_t nose = 0;
constexpr std::int32_t left_ear = 7;
constexpr std::int32_t right_ear = 8;

}  // namespace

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

namespace {

// mirror_of[i]: the landmark that takes landmark i's place in a mirrored frame.
const std::array<std::int32_t, projected_landmark_count>& mirror_table() {
    static const std::array<std::int32_t, projected_landmark_count> table = [] {
        std::array<std::int32_t, projected_landmark_count> t{};
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = mirrored_landmark(static_cast<std::int32_t>(i));
        return t;
    }();
    return table;
}

}  // namespace

void Engine::place_points(const Frame& frame, std::size_t side) {
    const auto& mirror_of = mirror_table();
    SidePoints& points = sides[side];
    SidePoints& last = previous_sides[side];
    for (const std::int32_t i : point_lanes) {
        const auto at = static_cast<std::size_t>(i);
        last.position[at] = points.position[at];
        last.visible[at] = points.visible[at];
        const std::int32_t source = side == 1 ? mirror_of[at] : i;
        // Stored points are read in place; the head is computed.
        const FramePoint p = source < static_cast<std::int32_t>(body_point_count)
                                 ? frame.points[static_cast<std::size_t>(source)]
                                 : body_point(frame, source);
        points.visible[at] = point_usable(p);
        points.position[at] = {p.x * frame.aspect, p.y};
    }
}

namespace {

constexpr float jitter_limit = 0.025f;  // cells: smaller movements never count as passing through
constexpr float jump_limit = 2.8f;      // cells: larger movements between two frames are tracking glitches

}  // namespace

void Engine::project_slot(const Grid& target, bool body, bool mirrored, std::size_t slot) {
    Projection& projection = projections[slot];
    const SidePoints& now = sides[mirrored ? 1 : 0];
    const SidePoints& last = previous_sides[mirrored ? 1 : 0];
    const auto space = body ? CoordinateSpace::body : CoordinateSpace::calibrated;
    const auto in_grid = [&](Vec2 p) { return grid_position(target, p, mirrored); };
    for (const std::int32_t i : lanes[static_cast<std::size_t>(space)]) {
        const auto at = static_cast<std::size_t>(i);
        const Vec2 here = in_grid(now.position[at]);
        projection.local[at] = here;
        projection.visible[at] = now.visible[at];
        // The last position is re-projected in this frame's grid, so grid motion is not landmark motion.
        const Vec2 before = in_grid(last.position[at]);
        const float d_grid = distance(before, here);
        const float d_move = distance(last.position[at], now.position[at]) / target.scale;
        projection.before[at] = before;
        projection.passing[at] =
            last.visible[at] && d_move >= jitter_limit && d_grid <= jump_limit && d_move <= jump_limit;
    }
    projected[slot] = true;
}

namespace {

constexpr float extended_threshold = 0.7f;
constexpr float closed_threshold = 0.3f;
constexpr float minimum_confidence = 0.6f;

}  // namespace

bool observation_matches(const FingerObservation& o, FingerPose pose) noexcept {
    if (!std::isfinite(o.confidence) || o.confidence < minimum_confidence || o.confidence > 1.0f) return false;
    if (!std::isfinite(o.value) || o.value < 0.0f || o.value > 1.0f) return false;
    return pose == FingerPose::extended ? o.value >= extended_threshold : o.value <= closed_threshold;
}

namespace {

// What the frame's hands show, worked out once per frame for every candidate to read: each finger's pose
// for the finger timers, and each gesture the first time an interaction asks about it.
class HandsSeen {
public:
    explicit HandsSeen(const Frame& frame) : frame_(frame) {
        for (std::size_t s = 0; s < side_count; ++s) {
            for (std::size_t f = 0; f < finger_count; ++f) {
                poses_[s][f] = {observation_matches(frame.fingers[s][f], FingerPose::extended),
                                observation_matches(frame.fingers[s][f], FingerPose::closed)};
            }
        }
        for (auto& side : matches_) side.fill(unknown);
        for (auto& side : known_) side.fill(unknown);
    }

    bool pose(std::size_t side, std::size_t finger, FingerPose pose) const {
        return poses_[side][finger][pose == FingerPose::extended ? 0 : 1];
    }
    bool gesture_matches(std::size_t side, Gesture gesture) const {
        return remember(matches_, side, gesture, [&] {
            return orv::gesture_matches(frame_.fingers[side], gesture, frame_.contacts[side]);
        });
    }
    bool gesture_known(std::size_t side, Gesture gesture) const {
        return remember(known_, side, gesture, [&] {
            return gesture_observations_known(frame_.fingers[side], gesture, frame_.contacts[side]);
        });
    }

private:
    static constexpr std::size_t gesture_count = 6;
    static constexpr std::int8_t unknown = -1;
    using Answers = std::array<std::array<std::int8_t, gesture_count>, side_count>;

    template <class Ask>
    static bool remember(Answers& answers, std::size_t side, Gesture gesture, const Ask& ask) {
        const auto g = static_cast<std::size_t>(gesture);
        if (g >= gesture_count) return ask();
        std::int8_t& answer = answers[side][g];
        if (answer == unknown) answer = ask() ? 1 : 0;
        return answer == 1;
    }

    const Frame& frame_;
    std::array<std::array<std::array<bool, 2>, finger_count>, side_count> poses_{};
    mutable Answers matches_{};
    mutable Answers known_{};
};

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

// 1 when the constraint's landmark is inside its region; else, when crossing is allowed and the landmark's
// movement counts, the parameter at which this frame's movement entered the region; else -1.
// For a constraint whose landmark is known and visible.
[[gnu::always_inline]] inline float visible_region_score(const CompiledConstraint& k, const Projection& projection,
                                                         bool movement_counts, bool crossing_allowed) {
    const auto l = static_cast<std::size_t>(k.landmark);
    const Vec2 here = projection.local[l];
    if (k.cell.contains(here)) return 1.0f;
    if (!crossing_allowed || !movement_counts || !projection.passing[l]) return -1.0f;
    return crossing(projection.before[l], here, k.cell);
}

// The same for any constraint: -1 when its landmark is unknown or not visible.
inline float region_score(const CompiledConstraint& k, const Projection& projection, bool movement_counts,
                          bool crossing_allowed) {
    if (!detail::landmark_known(k.landmark) || !projection.visible[static_cast<std::size_t>(k.landmark)]) {
        return -1.0f;
    }
    return visible_region_score(k, projection, movement_counts, crossing_allowed);
}

// One candidate in one frame: the questions recognition asks about it.
struct CandidateFrame {
    const HandsSeen& hands;
    const Motion& motion;
    const Projection& projection;
    GenericCandidate& c;
    std::int64_t now;
    bool continuity;
    bool movement_counts;  // a fresh frame after one the candidate saw: landmarks may pass through regions

    // The body side a hand-related condition reads; exchanged for the mirrored candidate.
    std::size_t side(HandSide hand) const { return hand_side(c, hand); }

    bool visible(std::int32_t landmark) const {
        return detail::landmark_known(landmark) && projection.visible[static_cast<std::size_t>(landmark)];
    }

    void update_timers() const {
        for (FingerTimer& timer : c.finger_timers) {
            const FingerConstraint& f = timer.constraint;
            const auto finger = static_cast<std::size_t>(f.finger);
            if (finger >= finger_count || !hands.pose(side(f.hand), finger, f.pose)) {
                timer.since_ms = -1;
                continue;
            }
            if (!continuity || timer.since_ms < 0) timer.since_ms = now;
            if (now - timer.since_ms >= f.stable_ms) timer.stable_at_ms = now;
        }
    }

    bool inside(std::size_t j) const { return landmark_inside(c.compiled[j], projection); }

    float region_score(std::size_t j, bool crossing_allowed) const {
        return orv::region_score(c.compiled[j], projection, movement_counts, crossing_allowed);
    }

    bool finger_test(const std::vector<std::size_t>* group) const {
        if (group == nullptr) return true;
        for (const std::size_t t : *group) {
            if (!finger_ready(c, c.finger_timers[t], now)) return false;
        }
        return true;
    }

    bool gesture_test(const InteractionSettings& interaction) const {
        return hands.gesture_matches(side(interaction.hand), interaction.gesture);
    }

    bool gesture_known(const InteractionSettings& interaction) const {
        return hands.gesture_known(side(interaction.hand), interaction.gesture);
    }

    // The completed input's end pose still holds: no gap, fingers, no forbidden region, sustain groups inside.
    bool sustain_test() const {
        const std::size_t s = c.step;
        if (s + 1 >= c.bounds.size()) return false;  // no step s
        bool ok = continuity && finger_test(c.motion_fingers) && finger_test(c.step_fingers[s]);
        const auto check_forbidden = [&](std::size_t lo, std::size_t hi) {
            for (std::size_t j = lo; j < hi; ++j) {
                const CompiledConstraint& k = c.compiled[j];
                if (k.type != ConstraintType::forbidden) continue;
                if (!visible(k.landmark) || inside(j) || region_score(j, true) >= 0.0f) ok = false;
            }
        };
        check_forbidden(0, c.bounds[0]);
        check_forbidden(c.bounds[s], c.bounds[s + 1]);
        for (const std::size_t g : c.sustain[s]) {
            bool holds = false;
            const CompiledConstraint& kg = c.compiled[g];
            for (std::uint32_t i = kg.members_begin; i != kg.members_end; ++i) {
                const std::size_t m = c.member_list[i];
                const CompiledConstraint& km = c.compiled[m];
                bool reached = finger_test(km.fingers) && inside(m);
                for (std::uint32_t u = km.tolerances_begin; !reached && u != km.tolerances_end; ++u) {
                    const std::size_t t = c.tolerance_list[u];
                    reached = inside(t) && finger_test(c.compiled[t].fingers);
                }
                if (reached && km.interaction != nullptr && !gesture_test(*km.interaction)) reached = false;
                if (reached) {
                    holds = true;
                    break;
                }
            }
            if (!holds) ok = false;
        }
        return ok;
    }

    bool first_step_present() const {
        return orv::first_step_present(
            c, [this](std::size_t j) { return inside(j); },
            [this](const std::vector<std::size_t>* group) { return finger_test(group); });
    }

    bool evaluate_scope(std::size_t scope, StepMode mode) const {
        // The region test holds copies of what it reads, so that the scope loop keeps them in registers.
        const Projection* const p = &projection;
        const bool counts = movement_counts;
        return detail::evaluate_scope(
            c, projection.visible,
            [p, counts](const CompiledConstraint& k, bool crossing_allowed) __attribute__((always_inline)) {
                return visible_region_score(k, *p, counts, crossing_allowed);
            },
            [this](const CompiledConstraint& k) { return finger_test(k.fingers); }, scope, mode);
    }
};

void release(GenericCandidate& c) {
    std::fill(c.status.begin(), c.status.end(), ConstraintStatus::none);
    c.step = 0;
    c.engaged = false;
    c.aborted = false;
    c.awaiting_release = false;
    c.step_since_ms = -1;
    std::fill(c.since.begin(), c.since.end(), std::int64_t{-1});
}

enum class Outcome { running, aborted, completed };

// Advances a running attempt by one frame.
Outcome evaluate_attempt(const CandidateFrame& f) {
    GenericCandidate& c = f.c;
    const Motion& motion = f.motion;
    const std::int64_t now = f.now;

    c.fingers_ready = f.finger_test(c.motion_fingers);
    if (!c.fingers_ready && !c.passive) abort_attempt(c, AttemptEnd::fingers);
    if (motion.max_duration_ms > 0 && now - c.engaged_at_ms > motion.max_duration_ms) {
        abort_attempt(c, AttemptEnd::time_limit);
    }

    const bool global_ok = f.evaluate_scope(0, StepMode::visited);
    const Step& step = motion.steps[c.step];
    bool ready = false;
    if (!f.finger_test(c.step_fingers[c.step])) {
        c.fingers_ready = false;
        f.evaluate_scope(c.step + 1, step.mode);  // for the statuses only
    } else {
        ready = f.evaluate_scope(c.step + 1, step.mode) && global_ok && c.fingers_ready;
    }

    bool step_ready = false;
    if (ready) {
        if (c.step_since_ms < 0) c.step_since_ms = now;
        step_ready = now - c.step_since_ms >= step.hold_ms;
    } else {
        c.step_since_ms = -1;
    }

    const bool has_trigger = !c.triggers[c.step].empty();
    bool step_fired = false;
    for (const std::size_t u : c.triggers[c.step]) {
        const CompiledConstraint& k = c.compiled[u];
        const bool trigger = k.type == ConstraintType::trigger;
        const bool interaction = !trigger;

        const bool crossing_allowed = trigger && step.mode != StepMode::simultaneous;
        bool hit = f.region_score(u, crossing_allowed) >= 0.0f;
        const bool fingers_ok = f.finger_test(k.fingers);
        // Its tolerances are exactly the constraints naming this one (ids are unique within an input).
        for (std::uint32_t i = k.tolerances_begin; i != k.tolerances_end; ++i) {
            const std::size_t t = c.tolerance_list[i];
            const CompiledConstraint& kt = c.compiled[t];
            if (!f.visible(kt.landmark)) continue;
            if (f.region_score(t, crossing_allowed) < 0.0f || !f.finger_test(kt.fingers)) continue;
            hit = true;
            if (step_ready && fingers_ok && trigger) c.status[t] = ConstraintStatus::fired;
        }
        // A trigger has no gesture; an interaction's gesture matters only once its region is hit.
        const bool gesture_ok = trigger || (hit && f.gesture_test(*k.interaction));

        if (step_ready && hit && gesture_ok && fingers_ok && !c.aborted) {
            if (c.since[u] < 0) c.since[u] = now;
            if (trigger) {
                c.status[u] = ConstraintStatus::fired;
                step_fired = true;
                continue;
            }
            const std::int64_t elapsed = now - c.since[u];
            const std::int32_t hold_ms = k.interaction->hold_ms;
            c.hold_progress[u] = static_cast<std::int32_t>(std::min<std::int64_t>(hold_ms, elapsed));
            c.status[u] = ConstraintStatus::holding;
            if (elapsed >= hold_ms) {
                c.status[u] = ConstraintStatus::fired;
                for (std::uint32_t i = k.tolerances_begin; i != k.tolerances_end; ++i) {
                    const std::size_t t = c.tolerance_list[i];
                    if (f.inside(t) && f.finger_test(c.compiled[t].fingers)) c.status[t] = ConstraintStatus::fired;
                }
                step_fired = true;
            }
            continue;
        }
        c.since[u] = -1;  // an interaction's hold starts over
        if (!interaction) continue;
        if (!f.visible(k.landmark)) {
            c.status[u] = ConstraintStatus::not_visible;
        } else if (!hit) {
            c.status[u] = ConstraintStatus::none;
        } else if (!f.gesture_known(*k.interaction)) {
            c.status[u] = ConstraintStatus::gesture_unknown;
        } else if (!gesture_ok) {
            c.status[u] = ConstraintStatus::gesture_mismatch;
        } else if (!fingers_ok) {
            c.status[u] = ConstraintStatus::fingers_pending;
        } else {
            c.status[u] = ConstraintStatus::none;
        }
    }

    if (c.aborted) {
        c.awaiting_release = true;
        c.engaged = false;
        return Outcome::aborted;
    }
    if (step_fired) return Outcome::completed;
    if (step_ready && !has_trigger) {
        if (c.step + 1 >= motion.steps.size()) return Outcome::completed;
        ++c.step;
        c.step_since_ms = -1;
    }
    return Outcome::running;
}

}  // namespace

void Engine::recognise_constraints(const Frame& frame, bool fresh, bool window500) {
    projected.fill(false);
    if (configuration().inputs.empty()) return;
    const std::int64_t now = frame.timestamp_ms;
    place_points(frame, 0);
    if (any_mirrored) place_points(frame, 1);
    const HandsSeen hands(frame);

    for (std::size_t i = 0; i < configuration().inputs.size(); ++i) {
        const Motion& motion = configuration().inputs[i];
        CandidatePair& pair = candidates[i];
        bool fired = false;
        const InputSetup setup = setups[i];
        const std::size_t sides_watched = setup.mirror ? 2 : 1;
        for (std::size_t side = 0; side < sides_watched; ++side) {
            GenericCandidate& c = pair[side];
            const bool continuity = c.passive ? window500 : fresh;
            if (!c.awaiting_release) {
                for (const std::size_t u : c.interactions) c.hold_progress[u] = 0;
            }
            if (!continuity) std::fill(c.since.begin(), c.since.end(), std::int64_t{-1});

            const Grid& target = setup.body ? grid : calibration_grid;
            const Projection& projection = project_frame(target, setup.body, side == 1);
            const CandidateFrame f{hands, motion, projection, c, now, continuity, fresh && c.seen_last_frame};

            f.update_timers();
            if (c.active) c.active = f.sustain_test();
            if (now < c.cooldown_until_ms) {
                c.seen_last_frame = false;
                continue;
            }
            if (!continuity && c.engaged) {
                c.engaged = false;
                abort_attempt(c, AttemptEnd::no_continuity);
                c.awaiting_release = true;
            }
            if (c.awaiting_release && !c.active && !f.first_step_present()) release(c);
            if (!c.awaiting_release && !c.engaged && f.first_step_present() && f.finger_test(c.motion_fingers)) {
                c.engaged = true;
                c.engaged_at_ms = now;
            }
            if (c.engaged && evaluate_attempt(f) == Outcome::completed) {
                c.active = f.sustain_test();
                c.engaged = false;
                c.awaiting_release = true;
                if (!fired) {
                    events.push_back({i, now});
                    const std::int64_t until = saturating_add(now, motion.cooldown_ms);
                    pair[0].cooldown_until_ms = until;
                    pair[1].cooldown_until_ms = until;
                }
                fired = true;
                pair[1 - side].awaiting_release = true;
            }
            c.seen_last_frame = true;
        }
    }
}

}  // namespace orv
