// Frame projection, constraint tests, scope evaluation and the per-frame recognition pass.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "frame/frame.hpp"
#include "config/model.hpp"
#include "engine/engine.hpp"

namespace orv {

// A point the tracker vouches for: finite, visibility 0.6 to 1, raw x and y within 0 to 1.
inline bool point_usable(const FramePoint& point) noexcept {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.visibility) &&
           point.visibility >= 0.6f && point.visibility <= 1.0f && point.x >= 0.0f && point.x <= 1.0f &&
           point.y >= 0.0f && point.y <= 1.0f;
}

// The finger shows the pose as a finger condition reads it: observed with confidence, and straight (from
// 0.7) or bent (up to 0.3).
bool observation_matches(const FingerObservation& observation, FingerPose pose) noexcept;

// Body point of a landmark index: 0..32 as stored, 33 the head (ears' midpoint, or the nose),
// anything else an all-zero point.
FramePoint body_point(const Frame& frame, std::int32_t index) noexcept;

namespace detail {

inline bool landmark_known(std::int32_t landmark) noexcept {
    return landmark >= 0 && static_cast<std::size_t>(landmark) < projected_landmark_count;
}

}  // namespace detail

// A finger condition of a candidate holds at `now`: its pose has been observed for its stable time, or,
// while an attempt runs or the input is active, it was stable since the attempt began and within grace.
inline bool finger_ready(const GenericCandidate& c, const FingerTimer& timer, std::int64_t now) noexcept {
    const bool stable = timer.since_ms >= 0 && now - timer.since_ms >= timer.constraint.stable_ms;
    const bool grace = (c.engaged || c.active) && timer.stable_at_ms >= 0 && timer.stable_at_ms >= c.engaged_at_ms &&
                       now - timer.stable_at_ms <= timer.constraint.grace_ms;
    return stable || grace;
}

// The constraint's landmark is known, visible and inside its region in this projection.
inline bool landmark_inside(const CompiledConstraint& k, const Projection& projection) noexcept {
    return detail::landmark_known(k.landmark) && projection.visible[static_cast<std::size_t>(k.landmark)] &&
           k.cell.contains(projection.local[static_cast<std::size_t>(k.landmark)]);
}

// A constraint of the first step in which the user stands: what starts an attempt and blocks release.
// `inside(j)`: compiled constraint j's landmark is inside its region (landmark_inside); `fingers_hold(group)`:
// the finger conditions of a timer group (null for none) hold.
template <class Inside, class FingersHold>
[[gnu::always_inline]] inline bool first_step_present(const GenericCandidate& c, const Inside& inside,
                                                      const FingersHold& fingers_hold) {
    if (c.bounds.size() < 2) return false;  // no steps
    for (std::size_t j = c.bounds[0]; j < c.bounds[1]; ++j) {
        const CompiledConstraint& k = c.compiled[j];
        if (k.type == ConstraintType::forbidden || !inside(j)) continue;
        if (k.priority == Priority::high) return true;
        if (k.priority == Priority::low && fingers_hold(k.fingers)) return true;
    }
    return false;
}

// An image point (x scaled by the aspect) in a grid, as seen or mirrored.
inline Vec2 grid_position(const Grid& grid, Vec2 image, bool mirrored) noexcept {
    Vec2 q = grid.local(image);
    if (mirrored) q.x = 9.0f - q.x;
    return q;
}

// The body side (0 left, 1 right) a hand-related condition of a candidate reads; exchanged when mirrored.
inline std::size_t hand_side(const GenericCandidate& c, HandSide hand) noexcept {
    const std::size_t s = hand == HandSide::right ? 1 : 0;
    return c.mirrored ? 1 - s : s;
}

namespace detail {

// Per lane (landmark) of an ordered scope in one frame: the highest entry score its groups reached (0 before
// any), and whether one of them failed. A lane's score is read only once written, so nothing is cleared
// per scope.
class Lanes {
public:
    float reached(std::size_t lane) const { return touched_ >> lane & 1u ? score_[lane] : 0.0f; }
    void reach(std::size_t lane, float score) {
        score_[lane] = std::max(reached(lane), score);
        touched_ |= bit(lane);
    }
    bool blocked(std::size_t lane) const { return blocked_ >> lane & 1u; }
    void block(std::size_t lane) { blocked_ |= bit(lane); }

private:
    static_assert(projected_landmark_count <= 64);
    static std::uint64_t bit(std::size_t lane) { return std::uint64_t{1} << lane; }
    std::array<float, projected_landmark_count> score_;
    std::uint64_t touched_ = 0;
    std::uint64_t blocked_ = 0;
};

// Evaluates scope `scope` of a candidate (0 its own constraints, s + 1 step s) in one frame: records every
// constraint's status, marks the attempt aborted on a forbidden hit or an invisible high landmark, and
// returns whether the scope's required groups hold under `mode`.
//   region_score(const CompiledConstraint& k, bool crossing) -> float: 1 inside, entry parameter, or -1;
//     asked only about constraints of the candidate whose landmark is known and visible
//   finger_test(const CompiledConstraint& k) -> bool: k's finger conditions hold (true without any)
// Neither may change anything; they are taken by value so that what they read stays in registers.
// The loop below is compiled once per mode.
template <StepMode mode, class Candidate, class RegionScore, class FingerTest>
bool evaluate_scope_as(Candidate& c, const std::array<bool, projected_landmark_count>& visible,
                       const RegionScore region_score, const FingerTest finger_test, std::size_t scope) {
    const auto* visit = c.visits.data() + c.scope_visits[scope];
    const auto* const end = c.visits.data() + c.scope_visits[scope + 1];
    if (visit == end) return true;
    constexpr bool crossing = mode != StepMode::simultaneous;
    constexpr bool ordered = mode == StepMode::ordered;
    const CompiledConstraint* const compiled = c.compiled.data();
    ConstraintStatus* const status = c.status.data();
    // Tolerances may watch any landmark; a landmark that is unknown or not visible is outside every region.
    const auto score_of = [&](const CompiledConstraint& k) {
        return landmark_known(k.landmark) && visible[static_cast<std::size_t>(k.landmark)]
                   ? region_score(k, crossing)
                   : -1.0f;
    };
    bool result = true;
    Lanes lanes;  // ordered scopes only
    bool skip_rest = false;

    for (; visit != end; ++visit) {
        const std::size_t x = visit->leader;
        const CompiledConstraint& k = visit->constraint;
        // Known: unknown landmarks are never visited; the members of a group share the leader's landmark.
        const auto lane = static_cast<std::size_t>(k.landmark);

        if (!visible[lane]) {
            if (k.priority == Priority::high) {
                status[x] = ConstraintStatus::not_visible;
                result = false;
                abort_attempt(c, AttemptEnd::not_visible, x);
            }
            continue;  // a landmark that is not visible is outside every region
        }
        if (k.type == ConstraintType::forbidden) {
            if (region_score(k, crossing) >= 0.0f) {
                status[x] = ConstraintStatus::violated;
                abort_attempt(c, AttemptEnd::forbidden, x);
            }
            continue;
        }
        if (k.priority == Priority::low) continue;  // tolerances act through their target
        if (ordered && skip_rest) continue;

        // A group of one plain constraint is decided by its own score: what the general resolution below
        // does for it, without the bookkeeping. Ordered triggers and interactions take the general way.
        if (visit->alone && (!ordered || k.type == ConstraintType::required)) {
            if (k.type != ConstraintType::required) continue;  // triggers and interactions fire elsewhere
            if constexpr (ordered) {
                // Reached when its lane is not blocked and no earlier group of the lane was entered later.
                skip_rest = false;
                const float score = lanes.blocked(lane) ? -1.0f : region_score(k, crossing);
                if (score >= 0.0f && lanes.reached(lane) <= score) {
                    lanes.reach(lane, score);
                    status[x] = ConstraintStatus::satisfied;
                } else if (status[x] != ConstraintStatus::satisfied) {
                    result = false;
                    lanes.block(lane);
                }
                continue;
            }
            if (region_score(k, crossing) >= 0.0f) {
                status[x] = ConstraintStatus::satisfied;
            } else if (mode == StepMode::simultaneous) {
                status[x] = ConstraintStatus::none;
                result = false;
            } else if (status[x] != ConstraintStatus::satisfied) {  // not visited earlier in the attempt
                result = false;
            }
            continue;
        }

        const float score = region_score(k, crossing);
        // The group's best member: the lowest entry score of a member (or of its tolerance, when the member
        // is outside) whose finger conditions hold.
        bool fok = true;
        bool visited = false;
        bool found = false;
        float best = std::numeric_limits<float>::max();
        std::size_t best_member = x;
        std::size_t best_source = x;
        if (visit->alone) {
            visited = crossing && status[x] == ConstraintStatus::satisfied;
            if (score >= 0.0f) {
                best = score;
                found = true;
            }
        } else {
            fok = finger_test(k);
            for (std::uint32_t i = k.members_begin; i != k.members_end; ++i) {
                const std::size_t m = c.member_list[i];
                const CompiledConstraint& km = compiled[m];
                if (crossing && status[m] == ConstraintStatus::satisfied) visited = true;
                // The leader is its own first member; the others share its (visible) landmark.
                const float sm = m == x ? score : region_score(km, crossing);
                if (!(m == x ? fok : finger_test(km))) {
                    if (sm >= 0.0f) status[m] = ConstraintStatus::fingers_pending;
                    continue;
                }
                float effective = sm;
                std::size_t source = m;
                if (sm < 0.0f) {
                    for (std::uint32_t u = km.tolerances_begin; u != km.tolerances_end; ++u) {
                        const std::size_t t = c.tolerance_list[u];
                        const CompiledConstraint& kt = compiled[t];
                        const float st = score_of(kt);
                        if (st >= 0.0f && finger_test(kt) && (effective < 0.0f || st < effective)) {
                            effective = st;
                            source = t;
                        }
                    }
                }
                if (effective >= 0.0f && effective < best) {
                    best = effective;
                    found = true;
                    best_member = m;
                    best_source = source;
                }
            }
        }

        const float s_star = found ? best : score;
        const bool trigger_like = k.type == ConstraintType::trigger || k.type == ConstraintType::interaction;
        const bool required = k.type == ConstraintType::required;
        const auto mark_pending = [&] {
            if (s_star >= 0.0f && !fok) status[x] = ConstraintStatus::fingers_pending;
        };
        const auto fail = [&] {
            if (!visited) {
                result = false;
                if constexpr (ordered) lanes.block(lane);
            }
        };
        const auto satisfy = [&] {
            if constexpr (ordered) lanes.reach(lane, best);
            status[best_member] = ConstraintStatus::satisfied;
            status[best_source] = ConstraintStatus::satisfied;
        };

        if constexpr (!ordered) {
            if (found && required) {
                satisfy();
            } else if (required && mode == StepMode::visited) {
                mark_pending();
                fail();
            } else if (required) {
                status[x] = s_star >= 0.0f && !fok ? ConstraintStatus::fingers_pending : ConstraintStatus::none;
                fail();
            } else if (trigger_like) {
                mark_pending();
            }
            continue;
        }

        // Ordered: a lane's groups are reached in slot order, and within one frame's movement
        // never with an entry score below one the lane already used.
        skip_rest = lanes.blocked(lane);
        if (lanes.blocked(lane) && required) {
            skip_rest = false;
            mark_pending();
            fail();
        } else if (lanes.blocked(lane) && trigger_like) {
            if (s_star >= 0.0f && lanes.reached(lane) > s_star) {
                result = false;
                mark_pending();
                skip_rest = true;
            }
        } else if (s_star < 0.0f && required) {
            skip_rest = false;
            fail();
        } else if (s_star < 0.0f && trigger_like) {
            skip_rest = true;
        } else if (lanes.reached(lane) > s_star && required) {
            skip_rest = false;
            mark_pending();
            fail();
        } else if (lanes.reached(lane) > s_star && trigger_like) {
            result = false;
            skip_rest = true;
            mark_pending();
        } else if (found && required) {
            satisfy();
        } else if (required) {
            skip_rest = false;
            mark_pending();
            fail();
        } else if (trigger_like) {
            skip_rest = true;
            mark_pending();
        }
    }
    return result;
}

template <class Candidate, class RegionScore, class FingerTest>
bool evaluate_scope(Candidate& c, const std::array<bool, projected_landmark_count>& visible,
                    const RegionScore& region_score, const FingerTest& finger_test, std::size_t scope, StepMode mode) {
    switch (mode) {
        case StepMode::simultaneous:
            return evaluate_scope_as<StepMode::simultaneous>(c, visible, region_score, finger_test, scope);
        case StepMode::ordered:
            return evaluate_scope_as<StepMode::ordered>(c, visible, region_score, finger_test, scope);
        case StepMode::visited:
            break;
    }
    return evaluate_scope_as<StepMode::visited>(c, visible, region_score, finger_test, scope);
}

}  // namespace detail
}  // namespace orv
