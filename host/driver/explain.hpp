// Why an input does or does not fire: after each frame, every input's state in the engine's own terms
// (waiting for its first step, on step k, fired, active, waiting for release, cooling down) and, when an
// attempt ends, the reason; and why the grid does or does not follow the body. Put into words from the
// engine's own view of itself (engine/engine_view.hpp) by the driver once per frame, so replay, timelines
// and the live page use the same words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/model.hpp"
#include "engine/engine.hpp"
#include "engine/engine_view.hpp"
#include "frame/frame.hpp"
#include "orv.h"

namespace orv::host {

enum class InputState : std::uint8_t {
    calibrating,          // the user has not been measured yet: nothing is recognised
    untracked,            // no usable shoulders in this frame: nothing is recognised
    idle,                 // waiting for a first-step region
    step,                 // an attempt is running on `step`
    fired,                // completed with this frame
    active,               // completed and the end pose is held
    waiting_for_release,  // completed or failed: the first step's regions must be left before a new attempt
    cooldown,             // not evaluated until `until_ms`
};

enum class EndReason : std::uint8_t {
    none,
    forbidden_region,       // a forbidden region was entered (`ended_at`)
    landmark_not_seen,      // the landmark of a high-priority constraint went out of sight (`ended_at`)
    time_limit,             // max_duration_ms passed
    fingers,                // the input's finger pose stopped holding
    tracking_lost,          // the shoulders were lost during the attempt
    frame_gap,              // frames came too far apart to follow the movement
    restarted,              // the attempts were dropped (restart gesture or host)
    calibration_restarted,  // the user is measured again
    unknown,                // the engine's state does not tell
};

enum class TrackingState : std::uint8_t {
    no_body,      // no frame, or a shoulder not seen
    too_far,      // shoulders too close together for a grid
    not_facing,   // shoulders crossed
    moving,       // calibration started over because the shoulders moved
    calibrating,  // standing still, being measured
    tracking,
};

// The engine's detail of the side explained (hold time left, out of order, fingers) is part of it as is.
struct InputExplanation : CandidateDetail {
    InputState state = InputState::calibrating;
    bool mirrored = false;       // the side explained is the mirror image of the body
    std::size_t step = 0;        // 0-based
    std::size_t step_count = 0;
    // Compiled constraints of the side explained: those waited on (idle, step), or those whose regions are
    // still occupied (waiting for release).
    std::vector<std::uint32_t> constraints;
    std::int64_t until_ms = -1;      // end of the cooldown (fired, cooldown)
    EndReason ended = EndReason::none;  // why the last attempt failed, while waiting for its release
    std::uint32_t ended_at = 0;         // its compiled constraint (forbidden region, landmark not seen)
    std::int64_t time_limit_ms = 0;     // max_duration_ms, for a time limit
    bool ended_now = false;             // the attempt ended with this frame
    // While calibrating, whether the first step is reached in this frame (engine.first_step_reached_calibrating,
    // either side): 1 reached, 0 not, -1 not known (no grid to tell, or calibrated).
    std::int8_t reached_calibrating = -1;
    // The movement's first step was reached with this frame, after a frame of the calibration in which it was
    // not: a movement the person made that the library could not count, since it recognises nothing before
    // calibration has finished.
    bool not_counted_now = false;

    // Same state, step, reason and regions: a change of anything else (time left) is not worth a line.
    bool same_as(const InputExplanation& other) const;
};

// Parts of the person the picture cuts off, by bit: their points reported outside the image.
enum OutsidePart : std::uint8_t { outside_head = 1u << 0, outside_left_hand = 1u << 1, outside_right_hand = 1u << 2 };

struct TrackingExplanation {
    TrackingState state = TrackingState::no_body;
    std::uint8_t outside = 0;     // OutsidePart bits: what leaves the picture (nose, wrists)
    float shoulder_width = 0.0f;  // image heights, when the shoulders were seen
    float progress = 0.0f;        // calibration, 0 to 1
    std::int64_t moved_at_ms = -1;  // when the calibration last started over because the shoulders moved
    // The id of the input whose movement was last made while calibrating (not_counted_now), until calibrated
    // or no person is seen; valid until the configuration is replaced.
    std::string_view not_counted;
};

// Room explain_frame works in, kept by the caller from frame to frame so that, once the lists have grown to
// their size, explaining a frame allocates nothing.
struct ExplainScratch {
    InputExplanation previous;  // the input's explanation after the frame before
    InputExplanation other;     // the mirrored side, before it is compared with the side as seen
};

// Fills `inputs` (one per input, reusing the vector's room) and `tracking` for `frame`, the frame the engine has
// just taken; on entry they hold what they were after the frame before; `fired` lists the inputs with an event now.
void explain_frame(const Engine& engine, const Frame& frame, const std::vector<std::size_t>& fired, std::uint32_t controls,
                   float calibration_progress, TrackingExplanation& tracking, std::vector<InputExplanation>& inputs,
                   ExplainScratch& scratch);

// What one hand shows, for pictures: the gesture and the fingers thumb to pinky (1 straight, 0 bent, - not
// judged), "fist 00000"; empty when no finger of the hand is observed.
std::string hand_words(const std::array<FingerObservation, finger_count>& fingers, HandContact contact);

std::string_view state_name(InputState state);
std::string_view reason_name(EndReason reason);
std::string_view tracking_name(TrackingState state);
// What the person in front of the camera should do, in plain words ("come closer"); empty when tracking.
std::string_view tracking_advice(TrackingState state);
// The parts of the person whose points the packet places outside the image (x or y below 0 or above 1):
// the nose for the head, the wrists for the hands. The library refuses such points, so a movement that
// needs them cannot be seen until the person steps back.
std::uint8_t parts_outside(const orv_packet& packet);
// "head", "left_hand", "right_hand", for each bit set, in that order.
std::vector<std::string_view> outside_names(std::uint8_t outside);
// The advice for the whole explanation: "step back: the hands leave the picture" while a part is cut off
// (a person in the picture comes first); while calibrating after a movement the library could not count,
// "that squat was not counted: stand still first until calibrated"; otherwise tracking_advice(state).
std::string framing_advice(const TrackingExplanation& tracking);
// The sentence for a movement made while calibrating, once calibration finished at `calibrated_ms` (or, when
// `calibrated` is false, by the end at that time): "squat at 1600 ms: not counted, calibration had not
// finished (calibrated at 5200 ms)".
std::string not_counted_words(std::string_view input, std::int64_t at_ms, bool calibrated, std::int64_t calibrated_ms);

// The explanation as JSON: {"state":..., "step":k, "of":n, "waiting_on"|"leave":[...], ...}.
nlohmann::ordered_json describe(const Engine& engine, std::size_t input, const InputExplanation& explanation);
nlohmann::ordered_json describe(const TrackingExplanation& tracking);
// One short line for pictures and the page: "step 2 of 3: right_wrist in [1,-4,3,3]", "waiting for release:
// leave right_wrist [0,8,3,4]", "ended: forbidden region left_wrist_low".
std::string summary(const Engine& engine, std::size_t input, const InputExplanation& explanation);
// Why the attempt ended, in words: "forbidden region left_wrist [6,-3,4,4]", "time limit 1500 ms".
std::string ended_words(const Engine& engine, std::size_t input, const InputExplanation& explanation);

// A region an input waits on, placed where a picture of the person draws it: in the body's own grid of
// the input's space (a mirrored side's region flipped back, its landmark the body's), with where that
// landmark is now.
struct WaitedRegion {
    std::int32_t landmark = 0;
    Cell cell;
    bool leave = false;   // waiting for release: the landmark must leave the region
    bool seen = false;    // the landmark is usable in this frame
    bool inside = false;  // and lies in the region
    Vec2 image{};         // normalised image point (0 to 1 each way), when seen
    Vec2 grid{};          // in the grid of the input's space, when seen
};

// The regions the explanation waits on (to enter, or to leave while waiting for release), for the frame
// the engine took last.
std::vector<WaitedRegion> waited_regions(const Engine& engine, std::size_t input, const InputExplanation& explanation,
                                         const Frame& frame);
// What the person should do next, in words without cell numbers: "to start: move your right wrist down 3
// cells, into the box", "step 2 of 2: hold your right wrist in the box", "to go again: move your left
// wrist out of the box (last try: too slow, over 1.5 s)".
std::string plain_words(const Engine& engine, std::size_t input, const InputExplanation& explanation,
                        const std::vector<WaitedRegion>& regions);

}  // namespace orv::host
