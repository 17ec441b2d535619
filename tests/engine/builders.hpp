// Small builders for configurations and a scene-driven engine run, shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "engine/engine.hpp"
#include "host/session/scene.hpp"
#include "support/engine_internals.hpp"

namespace orv::testing {

inline constexpr std::int32_t nose = 0;
inline constexpr std::int32_t left_wrist = 15;
inline constexpr std::int32_t right_wrist = 16;
inline constexpr std::int32_t left_elbow = 13;

inline SpatialConstraint zone(std::string id, std::int32_t landmark, Cell cell,
                              ConstraintType type = ConstraintType::required, Priority priority = Priority::high,
                              std::int32_t order = 0) {
    SpatialConstraint k;
    k.id = std::move(id);
    k.landmark = landmark;
    k.cell = cell;
    k.type = type;
    k.priority = priority;
    k.order = order;
    return k;
}

inline SpatialConstraint ordered_zone(std::string id, std::int32_t landmark, Cell cell, std::int32_t order,
                                      ConstraintType type = ConstraintType::required) {
    return zone(std::move(id), landmark, cell, type, Priority::high, order);
}

inline SpatialConstraint tolerance(std::string id, std::int32_t landmark, Cell cell, std::string target,
                                   ConstraintType type = ConstraintType::required) {
    SpatialConstraint k = zone(std::move(id), landmark, cell, type, Priority::low);
    k.tolerance_for = std::move(target);
    return k;
}

inline SpatialConstraint interaction(std::string id, std::int32_t landmark, Cell cell, HandSide hand, Gesture gesture,
                                     std::int32_t hold_ms) {
    SpatialConstraint k = zone(std::move(id), landmark, cell, ConstraintType::interaction);
    k.interaction = InteractionSettings{hand, gesture, hold_ms};
    return k;
}

inline Step make_step(std::string id, std::vector<SpatialConstraint> constraints, StepMode mode = StepMode::visited,
                      std::int32_t hold_ms = 0) {
    Step s;
    s.id = std::move(id);
    s.mode = mode;
    s.constraints = std::move(constraints);
    s.hold_ms = hold_ms;
    return s;
}

inline Motion make_input(std::string id, std::vector<Step> steps, std::vector<SpatialConstraint> global = {}) {
    Motion m;
    m.id = std::move(id);
    m.steps = std::move(steps);
    m.constraints = std::move(global);
    return m;
}

inline FingerConstraint finger(HandSide hand, Finger which, FingerPose pose, std::int32_t stable_ms = 100,
                               std::int32_t grace_ms = 150) {
    return {hand, which, pose, stable_ms, grace_ms};
}

// An engine fed from a scene of a standing user; every tick advances the clock and runs one frame.
class Scenario : public ::testing::Test {
protected:
    scene::Scene scene;
    std::unique_ptr<Engine> engine;

    void start(Configuration configuration) {
        engine = std::make_unique<Engine>(std::move(configuration));
        scene.calibrate([&](const scene::Scene& s) { engine->update(s.frame(), s.now()); });
        ASSERT_TRUE(internals(*engine).grid.calibrated);
    }
    void start(Motion motion) {
        Configuration configuration;
        configuration.inputs.push_back(std::move(motion));
        start(std::move(configuration));
    }

    // Input indices of the events of the next frame, `ms` after the current one.
    std::vector<std::size_t> tick(std::int64_t ms = 33) {
        scene.advance(ms);
        return run();
    }
    // Runs the current scene frame again as a new packet at the same clock (for tests that edit the frame).
    std::vector<std::size_t> run() {
        std::vector<std::size_t> fired;
        for (const Event& e : engine->update(scene.frame(), scene.now())) {
            EXPECT_EQ(e.timestamp_ms, scene.now());
            fired.push_back(e.input_index);
        }
        return fired;
    }
    // Number of events over `frames` ticks.
    std::size_t ticks(int frames, std::int64_t ms = 33) {
        std::size_t count = 0;
        for (int i = 0; i < frames; ++i) count += tick(ms).size();
        return count;
    }

    GenericCandidate& candidate(std::size_t input = 0, std::size_t side = 0) { return internals(*engine).candidates[input][side]; }
};

}  // namespace orv::testing
