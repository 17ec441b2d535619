#include "host/record/generalise.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orv::host::test {
namespace {

// One step per cell of a single landmark (the nose), as the recorder makes them.
Motion path(const std::vector<Cell>& cells) {
    Motion motion;
    motion.id = "m";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        Step step;
        step.id = "recorded_step_" + std::to_string(i);
        SpatialConstraint c;
        c.id = step.id + "_0";
        c.landmark = 0;
        c.cell = cells[i];
        step.constraints.push_back(c);
        motion.steps.push_back(step);
    }
    return motion;
}

std::vector<Cell> cells_of(const Motion& motion) {
    std::vector<Cell> out;
    for (const Step& step : motion.steps) out.push_back(step.constraints.at(0).cell);
    return out;
}

// Each step reached 100 ms after the one before and left 50 ms after it was reached.
std::vector<StepTime> every_100ms(std::size_t n) {
    std::vector<StepTime> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<std::int64_t>(i) * 100, static_cast<std::int64_t>(i) * 100 + 50});
    return out;
}

// Down from (4, 0) to (4, 5) and back up: a squat of the nose at a fast camera.
const std::vector<Cell> squat{{4, 0, 1, 1}, {4, 1, 1, 1}, {4, 2, 1, 1}, {4, 3, 1, 1}, {4, 4, 1, 1},
                              {4, 5, 1, 1}, {4, 4, 1, 1}, {4, 3, 1, 1}, {4, 1, 1, 1}, {4, 0, 1, 1}};

TEST(Generalise, NothingAskedKeepsTheExactRecording) {
    Motion motion = path(squat);
    generalise(motion, every_100ms(squat.size()), {});
    EXPECT_EQ(cells_of(motion), squat);
    EXPECT_EQ(motion.max_duration_ms, 0);
}

TEST(Generalise, ToleranceWidensEveryCellWithinTheGrid) {
    Motion motion = path({{4, 0, 1, 1}, {-9, 16, 1, 1}});
    generalise(motion, every_100ms(2), {.tolerance = 2});
    EXPECT_EQ(cells_of(motion), (std::vector<Cell>{{2, -2, 5, 5}, {-9, 14, 3, 4}}));
}

TEST(Generalise, MergingOverlappingStepsLeavesTheKeyPose) {
    Motion motion = path(squat);
    generalise(motion, every_100ms(squat.size()), {.tolerance = 1, .merge = true});
    EXPECT_EQ(cells_of(motion), (std::vector<Cell>{{3, 4, 3, 3}}));
    EXPECT_EQ(motion.steps[0].id, "recorded_step_0");
    EXPECT_EQ(motion.steps[0].constraints[0].id, "recorded_step_0_0");
}

TEST(Generalise, MergingKeepsStepsThatJumpApart) {
    // Without tolerance distinct cells never overlap; with one cell, a jump of three cells splits the path.
    Motion exact = path(squat);
    generalise(exact, every_100ms(squat.size()), {.merge = true});
    EXPECT_EQ(exact.steps.size(), squat.size());

    Motion jumpy = path({{4, 0, 1, 1}, {4, 3, 1, 1}, {4, 4, 1, 1}, {0, 4, 1, 1}});
    generalise(jumpy, every_100ms(4), {.tolerance = 1, .merge = true});
    EXPECT_EQ(cells_of(jumpy), (std::vector<Cell>{{3, -1, 3, 3}, {3, 3, 3, 3}, {-1, 3, 3, 3}}));
}

TEST(Generalise, KeepChoosesTheFarthestPosesInRecordedOrder) {
    Motion motion = path({{4, 0, 1, 1}, {4, 3, 1, 1}, {8, 0, 1, 1}, {4, 6, 1, 1}, {4, 1, 1, 1}});
    generalise(motion, every_100ms(5), {.keep = 2});
    EXPECT_EQ(cells_of(motion), (std::vector<Cell>{{8, 0, 1, 1}, {4, 6, 1, 1}}));
    EXPECT_EQ(motion.steps[1].id, "recorded_step_1");
}

TEST(Generalise, TimingLimitsTheDurationWithAMargin) {
    Motion motion = path({{4, 0, 1, 1}, {4, 2, 1, 1}, {4, 4, 1, 1}});
    generalise(motion, {{0, 1000}, {1400, 1500}, {1800, 2000}}, {.timing = true});
    EXPECT_EQ(motion.max_duration_ms, 1200);  // 800 ms from leaving the first cell to the last, half again

    Motion one = path({{4, 0, 1, 1}});
    generalise(one, {{0, 5000}}, {.timing = true});
    EXPECT_EQ(one.max_duration_ms, 100);

    EXPECT_EQ(duration_with_margin(0), 100);
    EXPECT_EQ(duration_with_margin(150), 250);
    EXPECT_EQ(duration_with_margin(9000), 10000);
}

}  // namespace
}  // namespace orv::host::test
