// Counts heap allocations of the engine's per-frame path; lives in its own executable because it
// replaces the global allocation functions.
#include <gtest/gtest.h>

#include <vector>

#include "builders.hpp"
#include "engine/constraints.hpp"
#include "engine/engine.hpp"
#include "hands/fingers.hpp"
#include "support/allocation_counter.hpp"
#include "support/engine_internals.hpp"

namespace orv {
namespace {

using namespace orv::testing;

// Several inputs of every kind, mirrored and not, in both spaces.
Configuration busy_configuration() {
    Motion wave = make_input("wave", {make_step("up", {zone("up", left_wrist, {7, 1, 2, 2}),
                                                       tolerance("near", left_wrist, {6, 0, 4, 4}, "up")}),
                                      make_step("across",
                                                {ordered_zone("a1", left_wrist, {5, 0, 1, 6}, 1),
                                                 ordered_zone("a2", left_wrist, {3, 0, 1, 6}, 2),
                                                 ordered_zone("a3", left_wrist, {2, 0, 1, 6}, 2)},
                                                StepMode::ordered)});
    wave.mirror = true;
    wave.fingers = {finger(HandSide::left, Finger::index, FingerPose::extended, 50, 100)};
    Motion grab = make_input("grab", {make_step("s", {interaction("grab", right_wrist, {0, 1, 2, 2}, HandSide::right,
                                                                  Gesture::fist, 200)})},
                             {zone("head", nose, {0, -9, 9, 2}, ConstraintType::forbidden)});
    grab.space = CoordinateSpace::body;
    grab.cooldown_ms = 300;
    Motion tap = make_input("tap", {make_step("s", {zone("hold", left_wrist, {7, 1, 2, 2}),
                                                    zone("tap", right_wrist, {2, 0, 1, 6}, ConstraintType::trigger)},
                                              StepMode::simultaneous, 100)});
    tap.mirror = true;
    tap.space = CoordinateSpace::body;
    Configuration config;
    config.inputs = {wave, grab, tap};
    return config;
}

class EngineAllocation : public Scenario {};

TEST_F(EngineAllocation, NoneInSteadyStateUpdates) {
    start(busy_configuration());
    // Frames are built before counting: the scene itself may allocate.
    std::vector<Frame> frames;
    std::vector<hands::Frame> hand_frames;
    scene.show_hand(HandSide::left, Gesture::open_palm);
    const Vec2 path[] = {{7.6f, 10.0f}, {7.5f, 2.0f}, {6.0f, 2.0f}, {4.5f, 2.0f}, {3.0f, 2.0f}, {2.5f, 2.0f}, {5.0f, 6.0f}};
    for (int i = 0; i < 400; ++i) {
        scene.advance();
        scene.place(left_wrist, path[(i / 3) % std::size(path)]);
        scene.place(right_wrist, (i / 20) % 2 == 0 ? Vec2{1.0f, 2.0f} : Vec2{2.5f, 2.0f});
        scene.show_hand(HandSide::right, (i / 15) % 3 == 0 ? Gesture::open_palm : Gesture::fist);
        if (i % 97 == 0) scene.hide(left_wrist);
        if (i == 200) scene.advance(300);  // a gap: attempts abort, the grid snaps
        frames.push_back(scene.frame());
        hand_frames.push_back(scene.hands_frame());
    }

    std::size_t events = 0;
    const long before = orv::test::heap_allocations();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const hands::HandObservations observed = hands::hand_observations(hand_frames[i], frames[i]);
        frames[i].fingers = observed.fingers;
        frames[i].contacts = observed.contacts;
        events += engine->update(frames[i], frames[i].timestamp_ms).size();
        EngineInternals::place_points(*engine, frames[i], 1);
        EngineInternals::project_frame(*engine, internals(*engine).grid, true, true);
        EngineInternals::update_grid(*engine, frames[i], frames[i].timestamp_ms - 33);
        if (i == 300) engine->restart();
    }
    const long after = orv::test::heap_allocations();
    EXPECT_EQ(after - before, 0);
    EXPECT_GT(events, 3u);  // the scenario really recognises something
}

}  // namespace
}  // namespace orv
