// The recognition engine: owns a validated configuration, keeps the body grid fitted to the
// shoulders and turns accepted frames into input events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/frame.hpp"
#include "config/model.hpp"
#include "engine/geometry.hpp"

namespace orv {

inline constexpr std::size_t projected_landmark_count = 34;  // 33 body points and the head
inline constexpr std::size_t calibration_sample_capacity = 90;
// Calibration completes once the shoulders held still this long, over at least this many frames.
inline constexpr std::int64_t calibration_run_ms = 1000;
inline constexpr std::size_t calibration_minimum_samples = 10;
// Shoulders closer together than this (in image heights) cannot carry a grid.
inline constexpr float grid_minimum_shoulder_width = 0.08f;

// One completed input of the last update.
struct Event {
    std::size_t input_index = 0;
    std::int64_t timestamp_ms = 0;
};

// Last verdict on one compiled constraint.
enum class ConstraintStatus : std::int32_t {
    none = 0,
    satisfied = 1,
    violated = 2,
    fired = 3,
    fingers_pending = 4,
    not_visible = 5,
    gesture_unknown = 6,
    gesture_mismatch = 7,
    holding = 8,
};

// Why a candidate's running attempt failed; read while `aborted` is set.
enum class AttemptEnd : std::uint8_t {
    none = 0,
    forbidden = 1,     // a forbidden region was entered (ended_at: the constraint)
    not_visible = 2,   // a high-priority landmark went out of sight (ended_at: the constraint)
    time_limit = 3,    // the input's max_duration_ms passed
    fingers = 4,       // the input's own finger conditions stopped holding
    no_continuity = 5, // the frame came too long after the last one, or after tracking was lost
};

// How the last accepted frame's shoulders served the grid.
enum class ShoulderState : std::uint8_t {
    none = 0,        // no frame accepted yet, or the frame was too old or its aspect unusable
    not_seen = 1,    // a shoulder is not usable
    too_close = 2,   // the shoulders are closer together than the grid allows (the user is too far away)
    crossed = 3,     // the right shoulder is not right of the left one (the user is not facing the camera)
    fitted = 4,      // the grid follows the shoulders
};

// One distinct finger condition of an input and how long its pose has been observed.
struct FingerTimer {
    FingerConstraint constraint;
    std::int64_t since_ms = -1;      // pose observed without interruption since; -1 when not now
    std::int64_t stable_at_ms = -1;  // last time the pose was observed and stable; -1 when never
};

// The landmarks of one frame as seen (side 0) or mirrored (side 1): which are usable, and where in the image.
struct SidePoints {
    std::array<Vec2, projected_landmark_count> position{};  // image position (x * aspect, y)
    std::array<bool, projected_landmark_count> visible{};
};

// The landmarks of one frame projected into one grid, as seen or mirrored, and how each moved since the
// last recognised frame. Filled for the lanes the inputs of that grid read (Engine::lanes) only.
struct Projection {
    std::array<Vec2, projected_landmark_count> local{};   // grid position
    std::array<bool, projected_landmark_count> visible{};
    std::array<Vec2, projected_landmark_count> before{};  // the last frame's position, in this frame's grid
    // Visible in the last frame too, and moved more than jitter and less than a glitch since: a movement
    // that may pass through a region.
    std::array<bool, projected_landmark_count> passing{};
};

// One compiled constraint as the per-frame path reads it: edges, lane and kind side by side, no strings.
struct CompiledConstraint {
    Edges cell;
    std::int32_t landmark = 0;
    ConstraintType type = ConstraintType::required;
    Priority priority = Priority::high;
    const std::vector<std::size_t>* fingers = nullptr;  // timer indices of its finger list; null when empty
    const InteractionSettings* interaction = nullptr;   // into the engine's configuration
    // Its tolerances: tolerance_list[tolerances_begin, tolerances_end) of its candidate.
    std::uint32_t tolerances_begin = 0;
    std::uint32_t tolerances_end = 0;
    // The members of the group it leads (itself first): member_list[members_begin, members_end) of its
    // candidate; empty when it is a member of another's group.
    std::uint32_t members_begin = 0;
    std::uint32_t members_end = 0;
};

// One group a scope evaluation visits: the leader, with a copy of its compiled constraint so that a scope's
// visits read as one run of memory. `alone`: the leader is the only member and has neither finger conditions
// nor tolerances, so its own region score decides.
struct GroupVisit {
    CompiledConstraint constraint;
    std::uint32_t leader = 0;
    bool alone = false;
};

// The runtime form of one input for one side (as seen, or mirrored).
// Its fields are ordered by how often recognition reads them, so that a candidate spans few cache lines:
// first what every frame reads, then what a running attempt reads, then what the sustain test reads, then
// what only compilation reads.
struct GenericCandidate {
    bool mirrored = false;
    bool passive = false;
    bool awaiting_release = false;
    bool active = false;
    bool engaged = false;
    // Recognised in the last recognised frame (not cooling down, not reset since): its movement counts.
    bool seen_last_frame = false;
    bool fingers_ready = true;
    bool aborted = false;
    std::size_t step = 0;
    std::int64_t engaged_at_ms = -1;
    std::int64_t step_since_ms = -1;
    std::int64_t cooldown_until_ms = 0;
    // The groups of the input's own finger list and of each step's; null for an empty list.
    const std::vector<std::size_t>* motion_fingers = nullptr;
    // The interaction triggers: the only constraints whose hold progress is ever above zero.
    std::vector<std::size_t> interactions;
    std::vector<std::int32_t> hold_progress;
    std::vector<FingerTimer> finger_timers;
    // Compiled constraints, motion-level first, then each step's, in the form recognition reads every frame.
    std::vector<CompiledConstraint> compiled;
    // bounds[s] is step s's first constraint; the last entry is the constraint count.
    std::vector<std::size_t> bounds;
    std::vector<std::int64_t> since;

    std::vector<ConstraintStatus> status;
    std::vector<const std::vector<std::size_t>*> step_fingers;
    // The groups scope evaluation visits: scope 0 is the input's own constraints, scope s + 1 step s's; scope
    // s visits visits[scope_visits[s], scope_visits[s + 1]).
    std::vector<GroupVisit> visits;
    std::vector<std::uint32_t> scope_visits;
    // Every group's members and every constraint's tolerances, as the compiled constraints' ranges name them.
    std::vector<std::uint32_t> member_list;
    std::vector<std::uint32_t> tolerance_list;
    // triggers[s]: step s's high triggers and interactions (with their settings), the ones that fire it.
    std::vector<std::vector<std::size_t>> triggers;

    // sustain[s]: the leaders of the groups that must still hold for step s's end pose.
    std::vector<std::vector<std::size_t>> sustain;

    // The compiled constraints in the same order, pointing into the engine's configuration.
    std::vector<const SpatialConstraint*> constraints;
    // tolerances[j]: the constraints that are tolerances for j; members[j]: the group j leads (itself first),
    // or nothing. Flattened into tolerance_list and member_list for recognition.
    std::vector<std::vector<std::size_t>> tolerances;
    std::vector<std::vector<std::size_t>> members;
    // Timer indices of every non-empty finger list of the input, keyed by the list's address.
    std::unordered_map<const std::vector<FingerConstraint>*, std::vector<std::size_t>> finger_groups;
    std::vector<std::size_t> leader;
    std::vector<std::size_t> slot_leaders;

    // Written only when an attempt fails, read only by hosts that explain it.
    AttemptEnd ended = AttemptEnd::none;  // why `aborted` was set
    std::uint32_t ended_at = 0;           // the compiled constraint that ended it, where one did
};

// Side 0 watches the body as seen, side 1 its mirror image.
using CandidatePair = std::array<GenericCandidate, 2>;

// What the per-frame pass reads of an input before its candidates, kept apart from the input's document
// model: whether its mirror image is watched, and whether it reads the live grid (else the calibrated one).
struct InputSetup {
    bool mirror = false;
    bool body = false;
};

// The shoulders of one frame as the grid reads them: width (image heights), midpoint and the unit axis from
// the right shoulder to the left; `usable` when they can carry a grid (wide enough, right of the left one).
struct ShoulderFit {
    float width = 0.0f;
    Vec2 centre{};
    Vec2 axis{1.0f, 0.0f};
    bool usable = false;
};
inline ShoulderFit fit_shoulders(const Frame& frame) noexcept {
    const FramePoint& l = frame.points[11];  // left_shoulder
    const FramePoint& r = frame.points[12];  // right_shoulder
    const Vec2 left{l.x * frame.aspect, l.y};
    const Vec2 right{r.x * frame.aspect, r.y};
    ShoulderFit fit;
    fit.width = distance(right, left);
    // Narrow or crossed shoulders: the user is not facing the camera or the tracker confused them.
    fit.usable = fit.width >= grid_minimum_shoulder_width && right.x < left.x;
    if (!fit.usable) return fit;
    fit.centre = {(left.x + right.x) * 0.5f, (left.y + right.y) * 0.5f};
    fit.axis = {(left.x - right.x) / fit.width, (left.y - right.y) / fit.width};
    return fit;
}

struct GridView;
struct CandidateState;
struct CandidateDetail;
struct ConstraintView;

// The engine's state. Its own modules (compilation, calibration, recognition) work on it as members of
// Engine; tools read it only through the view (engine_view.hpp), and the engine's own tests through
// tests/support/engine_internals.hpp.
struct EngineState {
    explicit EngineState(Configuration config) : configuration(std::move(config)) {}

    Configuration configuration;
    // lanes[space]: the landmarks the inputs of that coordinate space read; the side points cover both.
    std::array<std::vector<std::int32_t>, 2> lanes;
    std::vector<std::int32_t> point_lanes;
    bool any_mirrored = false;
    std::array<SidePoints, 2> sides{};
    std::array<SidePoints, 2> previous_sides{};  // as the last recognised frame left them (point lanes only)
    std::array<Projection, 4> projections{};
    std::array<bool, 4> projected{};
    std::vector<Event> events;
    Grid grid;
    Grid calibration_grid;
    std::vector<CandidatePair> candidates;
    std::vector<InputSetup> setups;  // one per input
    std::array<float, calibration_sample_capacity> samples{};
    std::size_t sample_count = 0;
    std::size_t sample_cursor = 0;
    float first_width = 0.0f;
    Vec2 anchor{};
    Vec2 anchor_axis{1.0f, 0.0f};  // shoulder axis of the first sample of the current run
    std::int64_t calibration_start_ms = -1;
    // While calibrating, where the user has stood the longest so far: the first sample of the run with the
    // most samples (the later of equal ones). Only tools read it, as the grid a calibration would have
    // kept; 0 samples before any.
    Vec2 stood_origin{};
    Vec2 stood_axis{1.0f, 0.0f};
    std::size_t stood_samples = 0;
    // The last accepted frame's shoulders, and their width in image heights when both were usable.
    ShoulderState shoulders = ShoulderState::none;
    float shoulder_width = 0.0f;
    std::int64_t last_timestamp_ms = -1;
    std::uint64_t last_sequence = 0;
};

class Engine : private EngineState {
public:
    // Validates the configuration (throwing its failure) and compiles every input.
    explicit Engine(Configuration configuration);
    // Compiles a configuration that a reader of documents has just validated.
    struct Validated {
        explicit Validated() = default;
    };
    Engine(Configuration configuration, Validated);

    // Candidates point into `configuration` and key finger lists by address.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    Engine(Engine&&) = delete;
    Engine& operator=(Engine&&) = delete;
    ~Engine() = default;

    // Runs one frame; the view stays valid until the next update, restart, recalibrate or destruction.
    std::span<const Event> update(const Frame& frame, std::int64_t now);
    // Drops every running attempt and all activity; keeps the grids and calibration.
    void restart();
    // Forgets the calibration and the last frame, then restarts.
    void recalibrate();
    // The input completed and its end pose is still held on either side; false for unknown inputs.
    bool active(std::size_t input) const noexcept;

    // The engine described to tools (engine_view.hpp), valid until the next update, restart or
    // recalibrate. `side` 0 is the body as seen, 1 its mirror image; inputs and sides must exist.
    const Configuration& configuration() const noexcept { return EngineState::configuration; }
    GridView grid_view() const noexcept;
    CandidateState candidate_state(std::size_t input, std::size_t side) const noexcept;
    // Fills `detail` and, reusing its room, `constraints`: those the side waits on (step, idle: the first
    // step's), or those whose regions it must leave (awaiting release).
    void describe_candidate(std::size_t input, std::size_t side, CandidateDetail& detail,
                            std::vector<std::uint32_t>& constraints) const;
    ConstraintView constraint_view(std::size_t input, std::size_t side, std::uint32_t constraint) const noexcept;
    // While the engine calibrates: whether `frame`, the one it took last, would start an attempt of the side
    // had calibration finished: the first step reached in the side's grid, the live grid fitted to these
    // shoulders or the calibration grid where the user has stood the longest (stood_origin), with the
    // input's own finger poses shown in this frame (no timer runs while calibrating). False once
    // calibrated, for a frame the shoulders could not carry a grid in, and for a side not watched.
    bool first_step_reached_calibrating(const Frame& frame, std::size_t input, std::size_t side) const noexcept;

    // Compiling one candidate of a motion, step by step (the constructor runs them for every input).
    static void compile_constraints(GenericCandidate& candidate, const Motion& motion);
    static void compile_groups(GenericCandidate& candidate);
    static void compile_sustain(GenericCandidate& candidate, const Motion& motion);
    static void compile_fingers(GenericCandidate& candidate, const Motion& motion);

private:
    friend struct EngineInternals;

    // Fits the live grid to the frame's shoulders and calibrates once; true when recognition may run.
    bool update_grid(const Frame& frame, std::int64_t previous_ms);
    void lose_tracking();
    // The frame's landmarks of one side, once per recognised frame.
    void place_points(const Frame& frame, std::size_t side);
    // The side's landmarks projected into `grid` (the live grid when `body`), cached per slot until the
    // next pass.
    const Projection& project_frame(const Grid& target, bool body, bool mirrored) {
        const std::size_t slot = 2 * static_cast<std::size_t>(body) + static_cast<std::size_t>(mirrored);
        if (!projected[slot]) project_slot(target, body, mirrored, slot);
        return projections[slot];
    }
    void project_slot(const Grid& target, bool body, bool mirrored, std::size_t slot);
    void recognise_constraints(const Frame& frame, bool fresh, bool window500);
    // Builds every input's candidates from the configuration, then restarts.
    void compile();
};

// Marks a running attempt as failed; the first reason of a frame is the one kept.
inline void abort_attempt(GenericCandidate& candidate, AttemptEnd why, std::size_t at = 0) noexcept {
    if (!candidate.aborted) {
        candidate.ended = why;
        candidate.ended_at = static_cast<std::uint32_t>(at);
    }
    candidate.aborted = true;
}

// Puts a candidate into its reset state; compiled parts are kept.
void reset_candidate(GenericCandidate& candidate);

}  // namespace orv
