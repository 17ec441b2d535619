// Scene builder: an upright user standing in front of the camera, posed in grid coordinates, turned into
// frame packets and frame records frame by frame. Shared by the tests and the `orv synth` tool, so it uses
// no test framework.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "frame/frame.hpp"
#include "config/model.hpp"
#include "engine/geometry.hpp"
#include "orv.h"

namespace orv::scene {

// Where the user stands: shoulders level, midpoint and width in image units (x already multiplied by the
// aspect, so one unit is one image height), plus the clock and what the tracker reports besides positions.
struct SceneSetup {
    float aspect = 16.0f / 9.0f;
    Vec2 shoulder_mid{0.5f * 16.0f / 9.0f, 0.3f};
    float shoulder_width = 0.15f;
    std::int64_t start_ms = 0;
    std::int64_t step_ms = 33;        // spacing used by advance() without an argument
    std::uint64_t first_sequence = 1;
    bool body_world = true;           // body landmarks carry world coordinates (world_flag 1.0)
    bool hand_world = true;           // hands carry world coordinates (bit set in hand_world_mask)
};

// Which fingers (thumb to pinky) are straight, and whether the thumb tip touches the index fingertip (a
// pinching thumb is built straight from its base to the index fingertip).
struct HandShape {
    std::array<bool, finger_count> extended{};
    bool pinch = false;
};

// The finger pattern of a gesture ("none" gives a relaxed half-open hand that matches no gesture).
HandShape hand_shape(Gesture gesture);

// Default grid position of body landmark 0..32 for the upright pose (shoulders at (7, 3.5) left and
// (2, 3.5) right, arms hanging, hips at row 11, feet near row 22).
Vec2 default_position(std::int32_t landmark);

class Scene {
public:
    explicit Scene(SceneSetup setup = {});

    const SceneSetup& setup() const { return setup_; }
    float aspect() const { return setup_.aspect; }

    // The grid a still user in this pose calibrates to: origin at the shoulder midpoint, axis (1, 0),
    // one cell a fifth of the shoulder width. Marked valid and calibrated.
    Grid grid() const;
    // Image position (x times aspect, y) of a grid position, and normalised image coordinates (0..1).
    Vec2 image_of(Vec2 grid_position) const;
    Vec2 normalised_of(Vec2 grid_position) const;

    // Moves the whole user: new shoulder midpoint (image units) and width; landmarks keep their grid positions.
    Scene& stand_at(Vec2 shoulder_mid, float shoulder_width);
    Scene& set_aspect(float aspect);

    // Body landmarks 0..32. Placing makes the landmark visible (visibility 1) again.
    Scene& place(std::int32_t landmark, Vec2 grid_position);
    Scene& place(std::int32_t landmark, float u, float v) { return place(landmark, Vec2{u, v}); }
    Vec2 position(std::int32_t landmark) const;
    Scene& hide(std::int32_t landmark);                       // visibility 0
    Scene& set_visibility(std::int32_t landmark, float visibility);
    Scene& reset_pose();                                      // every landmark back to its default, visible
    // Replaces the packet record of a landmark verbatim (odd values, NaN, out of range) until it is placed,
    // hidden or reset again.
    Scene& set_raw(std::int32_t landmark, const orv_body_landmark& record);

    // Hands. A side's hand sits at that side's body wrist (so the hand tracker's hand is assigned to it);
    // show_hand_at puts a hand at an explicit grid position. Hands are reported in the order they were
    // shown; showing a side again replaces its hand in place.
    Scene& show_hand(HandSide side, Gesture gesture);
    Scene& show_hand(HandSide side, HandShape shape);
    Scene& show_hand_at(Vec2 wrist_grid_position, HandShape shape);
    Scene& hide_hand(HandSide side);
    Scene& hide_hands();

    // Finger observations written into frame(). By default each side's shown hand (while that side's body
    // wrist is visible) gives the values its shape is built for: 1 for straight fingers, 0 for folded ones,
    // confidence 1, and the contact ratio of its thumb and index tips over its palm width; hands shown with
    // show_hand_at give none. Overrides stay until clear_observations().
    Scene& observe(HandSide side, Finger finger, float value, float confidence = 1.0f);
    Scene& observe_contact(HandSide side, float ratio, float confidence = 1.0f);
    Scene& clear_observations();

    // Time: every advance moves the clock by ms (the setup's step by default) and the sequence by one.
    Scene& advance();
    Scene& advance(std::int64_t ms);
    Scene& set_time(std::int64_t timestamp_ms);
    std::int64_t now() const { return timestamp_ms_; }
    std::uint64_t sequence() const { return sequence_; }

    // Calls each for the current frame and then, advancing by the step, until at least duration_ms have
    // passed since the first call and at least min_frames calls were made. The scene is left at the time
    // of the last call.
    void hold(std::int64_t duration_ms, std::size_t min_frames, const std::function<void(const Scene&)>& each);
    // Holds still long enough for the engine's calibration (1000 ms and 10 frames).
    void calibrate(const std::function<void(const Scene&)>& each) { hold(1000, 10, each); }

    // The current frame as the host sends it, and as the C interface files it: body points pass the same
    // range tests as in orv_update (a refused point is all zero), hands keep their shown order.
    orv_packet packet() const;
    Frame frame() const;
    hands::Frame hands_frame() const;

private:
    struct HandSpec {
        std::optional<HandSide> side;  // empty: placed at an explicit position
        Vec2 wrist{};                  // grid position when side is empty
        HandShape shape;
    };
    struct Observation {
        bool set = false;
        FingerObservation value;
    };

    orv_body_landmark body_record(std::int32_t landmark) const;
    orv_hand hand_record(const HandSpec& hand) const;
    Vec2 hand_wrist_normalised(const HandSpec& hand) const;
    float contact_ratio(const HandShape& shape) const;

    SceneSetup setup_;
    std::array<Vec2, body_point_count> positions_{};
    std::array<float, body_point_count> visibility_{};
    std::array<std::optional<orv_body_landmark>, body_point_count> raw_{};
    std::vector<HandSpec> hands_;
    std::array<std::array<Observation, finger_count>, side_count> finger_overrides_{};
    std::array<std::optional<HandContact>, side_count> contact_overrides_{};
    std::int64_t timestamp_ms_ = 0;
    std::uint64_t sequence_ = 1;
};

}  // namespace orv::scene
