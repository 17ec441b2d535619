// A motion recorded from frames, converted into steps, runs in an engine fed the same frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "config/motion_validation.hpp"
#include "engine/engine.hpp"
#include "session/recorder.hpp"
#include "host/session/scene.hpp"

namespace orv {
namespace {

class RecordedMotion : public ::testing::Test {
protected:
    void SetUp() override {
        scene::SceneSetup setup;
        setup.step_ms = 50;
        scene_ = scene::Scene(setup);
        scene_.place(16, 1.5f, 10.5f);  // every recorded point at a cell centre, clear of cell edges
        // A still user long enough for the engine to calibrate, and a little longer.
        scene_.hold(1500, 30, [&](const scene::Scene& s) { still_.push_back(s.frame()); });
    }

    // Moves the left wrist through the positions, one frame every 50 ms, recording as it goes.
    std::vector<Frame> perform(const std::vector<Vec2>& path) {
        std::vector<Frame> frames;
        for (const Vec2 p : path) {
            scene_.advance(50);
            scene_.place(15, p);
            frames.push_back(scene_.frame());
            recorder_.sample(frames.back(), scene_.grid());
        }
        return frames;
    }

    // Timestamps of every event of an engine running the still frames and then `frames`.
    std::vector<std::int64_t> replay(const Configuration& configuration, const std::vector<Frame>& frames) {
        Engine engine(configuration);
        std::vector<std::int64_t> times;
        for (const std::vector<Frame>* list : {static_cast<const std::vector<Frame>*>(&still_), &frames}) {
            for (const Frame& f : *list) {
                for (const Event& e : engine.update(f, f.timestamp_ms)) times.push_back(e.timestamp_ms);
            }
        }
        return times;
    }

    scene::Scene scene_;
    std::vector<Frame> still_;
    Recorder recorder_;
};

// Cell centres: (7, 8), (7, 6), (6, 5) twice, (5, 4), (5, 3).
const std::vector<Vec2> raise_path{{7.5f, 8.5f}, {7.5f, 6.5f}, {6.5f, 5.5f}, {6.5f, 5.5f}, {5.5f, 4.5f}, {5.5f, 3.5f}};

TEST_F(RecordedMotion, FiresWhenTheRecordedFramesAreReplayed) {
    recorder_.begin({15, 16, 33});
    const std::vector<Frame> frames = perform(raise_path);
    ASSERT_EQ(recorder_.traces[0].points.size(), raise_path.size());

    Motion motion;
    motion.id = "raise_left";
    motion = recorder_.convert(std::move(motion));
    ASSERT_EQ(motion.steps.size(), 5u);
    EXPECT_EQ(motion.recordings, recorder_.traces);
    EXPECT_EQ(motion.steps[2].constraints[0].cell, (Cell{6, 5, 1, 1}));

    Configuration configuration;
    configuration.inputs.push_back(motion);
    EXPECT_NO_THROW(validate(configuration));
    EXPECT_EQ(replay(configuration, frames), std::vector<std::int64_t>{frames.back().timestamp_ms});
}

TEST_F(RecordedMotion, DoesNotFireForTheReversedMovement) {
    recorder_.begin({15});
    const std::vector<Frame> frames = perform(raise_path);
    Motion motion;
    motion.id = "raise_left";
    Configuration configuration;
    configuration.inputs.push_back(recorder_.convert(std::move(motion)));

    std::vector<Vec2> reversed(raise_path.rbegin(), raise_path.rend());
    EXPECT_TRUE(replay(configuration, perform(reversed)).empty());
    EXPECT_EQ(replay(configuration, frames).size(), 1u);
}

TEST(RecordedMotionLimits, LargestConversionPassesValidation) {
    // 34 landmarks, 64 transitions, points at both ends of the grid bounds.
    Recorder recorder;
    for (std::int32_t landmark = 0; landmark < 34; ++landmark) {
        RecordedTrace trace{landmark, {}};
        for (std::size_t s = 0; s < 64; ++s) trace.points.emplace_back(s % 2 == 0 ? -9.0f : 17.999f, -9.0f);
        recorder.traces.push_back(std::move(trace));
    }
    Motion motion;
    motion.id = "everything";
    Configuration configuration;
    configuration.inputs.push_back(recorder.convert(std::move(motion)));
    ASSERT_EQ(configuration.inputs[0].steps.size(), 64u);
    EXPECT_EQ(configuration.inputs[0].steps[1].constraints[33].cell, (Cell{17, -9, 1, 1}));
    EXPECT_NO_THROW(validate(configuration));
}

}  // namespace
}  // namespace orv
