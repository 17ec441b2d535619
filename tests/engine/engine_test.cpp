#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orv {
namespace {

using Indices = std::vector<std::size_t>;

constexpr std::int32_t left_wrist = 15;
constexpr std::int32_t right_wrist = 16;

SpatialConstraint region(std::string id, std::int32_t landmark, ConstraintType type = ConstraintType::required,
                         std::int32_t order = 0, Priority priority = Priority::high) {
    SpatialConstraint k;
    k.id = std::move(id);
    k.landmark = landmark;
    k.type = type;
    k.order = order;
    k.priority = priority;
    if (type == ConstraintType::interaction) k.interaction = InteractionSettings{HandSide::left, Gesture::fist, 0};
    return k;
}

Step step(std::string id, std::vector<SpatialConstraint> constraints, StepMode mode = StepMode::visited) {
    Step s;
    s.id = std::move(id);
    s.mode = mode;
    s.constraints = std::move(constraints);
    return s;
}

// Runs the compile passes in construction order on a motion that outlives the candidate.
GenericCandidate compile(const Motion& motion) {
    GenericCandidate c;
    Engine::compile_constraints(c, motion);
    Engine::compile_groups(c);
    Engine::compile_sustain(c, motion);
    Engine::compile_fingers(c, motion);
    return c;
}

TEST(Compilation, ConstraintsAreListedGlobalFirstWithStepBounds) {
    Motion m;
    m.constraints = {region("g0", left_wrist), region("g1", right_wrist)};
    m.steps = {step("a", {region("a0", 0), region("a1", 1), region("a2", 2)}), step("b", {region("b0", 3)})};
    const GenericCandidate c = compile(m);
    ASSERT_EQ(c.constraints.size(), 6u);
    EXPECT_EQ(c.bounds, (Indices{2, 5, 6}));
    EXPECT_EQ(c.constraints[0], &m.constraints[0]);
    EXPECT_EQ(c.constraints[2], &m.steps[0].constraints[0]);
    EXPECT_EQ(c.constraints[5], &m.steps[1].constraints[0]);
    EXPECT_EQ(c.status.size(), 6u);
    EXPECT_EQ(c.hold_progress.size(), 6u);
    EXPECT_EQ(c.since, std::vector<std::int64_t>(6, -1));
    EXPECT_EQ(c.tolerances, std::vector<Indices>(6));
}

struct PassiveCase {
    std::string name;
    std::vector<ConstraintType> types;
    bool passive;
};

class CompilationPassive : public ::testing::TestWithParam<PassiveCase> {};

TEST_P(CompilationPassive, OnlyForbiddenAndInteractionArePassive) {
    Motion m;
    std::vector<SpatialConstraint> list;
    for (std::size_t i = 0; i < GetParam().types.size(); ++i) {
        list.push_back(region("k" + std::to_string(i), left_wrist, GetParam().types[i]));
    }
    m.steps = {step("s", list)};
    EXPECT_EQ(compile(m).passive, GetParam().passive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompilationPassive,
    ::testing::Values(PassiveCase{"NoConstraints", {}, true},
                      PassiveCase{"ForbiddenAndInteraction", {ConstraintType::forbidden, ConstraintType::interaction}, true},
                      PassiveCase{"WithRequired", {ConstraintType::interaction, ConstraintType::required}, false},
                      PassiveCase{"WithTrigger", {ConstraintType::forbidden, ConstraintType::trigger}, false}),
    [](const auto& param) { return param.param.name; });

TEST(Compilation, TolerancesListTheLowConstraintsNamingATarget) {
    Motion m;
    SpatialConstraint low = region("low", left_wrist, ConstraintType::required, 0, Priority::low);
    low.tolerance_for = "A";
    SpatialConstraint other = region("other", right_wrist, ConstraintType::required, 0, Priority::low);
    other.tolerance_for = "B";
    m.steps = {step("s", {region("B", right_wrist), low, region("A", left_wrist), other})};
    const GenericCandidate c = compile(m);
    EXPECT_EQ(c.tolerances, (std::vector<Indices>{{3}, {}, {1}, {}}));
}

TEST(Compilation, EqualFingerConditionsShareOneTimer) {
    Motion m;
    const FingerConstraint index_extended{HandSide::left, Finger::index, FingerPose::extended, 100, 150};
    FingerConstraint other_grace = index_extended;
    other_grace.grace_ms = 200;
    m.fingers = {index_extended};
    m.steps = {step("a", {region("a0", left_wrist)}), step("b", {region("b0", left_wrist)}),
               step("c", {region("c0", left_wrist)})};
    m.steps[0].fingers = {index_extended};
    m.steps[1].fingers = {other_grace, FingerConstraint{HandSide::right, Finger::thumb, FingerPose::closed, 50, 0}};
    m.steps[2].constraints[0].fingers = {other_grace};
    const GenericCandidate c = compile(m);
    ASSERT_EQ(c.finger_timers.size(), 3u);
    EXPECT_EQ(c.finger_timers[0].constraint, index_extended);
    EXPECT_EQ(c.finger_timers[1].constraint, other_grace);
    EXPECT_EQ(c.finger_timers[0].since_ms, -1);
    EXPECT_EQ(c.finger_timers[0].stable_at_ms, -1);
    EXPECT_EQ(c.finger_groups.size(), 4u);  // empty lists get no entry
    EXPECT_EQ(c.finger_groups.at(&m.fingers), (Indices{0}));
    EXPECT_EQ(c.finger_groups.at(&m.steps[0].fingers), (Indices{0}));
    EXPECT_EQ(c.finger_groups.at(&m.steps[1].fingers), (Indices{1, 2}));
    EXPECT_EQ(c.finger_groups.at(&m.steps[2].constraints[0].fingers), (Indices{1}));
    EXPECT_FALSE(c.finger_groups.contains(&m.steps[2].fingers));
}

TEST(Groups, UnorderedScopesAreTheirOwnGroups) {
    Motion m;
    m.constraints = {region("g", left_wrist)};
    m.steps = {step("s", {region("a", left_wrist), region("b", left_wrist), region("c", right_wrist)})};
    const GenericCandidate c = compile(m);
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(c.leader[j], j);
        EXPECT_EQ(c.slot_leaders[j], j);
        EXPECT_EQ(c.members[j], (Indices{j}));
    }
}

TEST(Groups, WorkedExampleReordersTheLaneAndSkipsTheAlternativeSlot) {
    Motion m;
    m.steps = {step("s",
                    {region("0", left_wrist, ConstraintType::required, 2), region("1", left_wrist, ConstraintType::required, 1),
                     region("2", right_wrist), region("3", left_wrist, ConstraintType::required, 2)},
                    StepMode::ordered)};
    const GenericCandidate c = compile(m);
    EXPECT_EQ(c.leader, (Indices{0, 1, 2, 0}));
    EXPECT_EQ(c.members, (std::vector<Indices>{{0, 3}, {1}, {2}, {}}));
    EXPECT_EQ(c.slot_leaders, (Indices{1, 0, 2, 3}));
}

TEST(Groups, LaneSlotsAreRefilledInAscendingOrder) {
    Motion m;
    m.steps = {step("a", {region("a0", 0), region("a1", 1), region("a2", 2), region("a3", 3)}),
               step("b",
                    {region("b0", left_wrist, ConstraintType::required, 3), region("b1", left_wrist, ConstraintType::required, 1),
                     region("b2", left_wrist, ConstraintType::required, 2)},
                    StepMode::ordered)};
    const GenericCandidate c = compile(m);
    EXPECT_EQ(c.slot_leaders[4], 5u);
    EXPECT_EQ(c.slot_leaders[5], 6u);
    EXPECT_EQ(c.slot_leaders[6], 4u);
}

TEST(Groups, TablesArePerScope) {
    Motion m;
    m.steps = {step("a", {region("a0", left_wrist, ConstraintType::required, 1)}, StepMode::ordered),
               step("b", {region("b0", left_wrist, ConstraintType::required, 1)}, StepMode::ordered)};
    const GenericCandidate c = compile(m);
    EXPECT_EQ(c.leader, (Indices{0, 1}));
    EXPECT_EQ(c.members, (std::vector<Indices>{{0}, {1}}));
}

TEST(Sustain, OrderedStepKeepsTheLastGroupOfEachLaneInLandmarkOrder) {
    Motion m;
    m.steps = {step("s",
                    {region("r1", right_wrist, ConstraintType::required, 1), region("l2", left_wrist, ConstraintType::required, 2),
                     region("r3", right_wrist, ConstraintType::required, 3), region("l1", left_wrist, ConstraintType::required, 1),
                     region("r2", right_wrist, ConstraintType::required, 2)},
                    StepMode::ordered)};
    const GenericCandidate c = compile(m);
    EXPECT_EQ(c.sustain, (std::vector<Indices>{{1, 2}}));  // left wrist order 2, right wrist order 3
}

TEST(Sustain, TriggersReplaceTheRequiredGroups) {
    Motion m;
    m.steps = {step("one", {region("a", left_wrist), region("t", right_wrist, ConstraintType::trigger), region("b", 0)}),
               step("two", {region("c", left_wrist), region("t1", right_wrist, ConstraintType::trigger),
                            region("d", 0), region("t2", 0, ConstraintType::interaction)})};
    const GenericCandidate c = compile(m);
    EXPECT_EQ(c.sustain, (std::vector<Indices>{{1}, {4, 6}}));
}

TEST(Sustain, VisitedStepKeepsEveryHighRequiredGroup) {
    Motion m;
    SpatialConstraint low = region("low", left_wrist, ConstraintType::required, 0, Priority::low);
    low.tolerance_for = "a";
    m.steps = {step("s", {region("a", left_wrist), low, region("f", 0, ConstraintType::forbidden), region("b", right_wrist)},
                    StepMode::simultaneous)};
    const GenericCandidate c = compile(m);
    EXPECT_EQ(c.sustain, (std::vector<Indices>{{0, 3}}));
}

TEST(Sustain, AlternativesAppearOnceThroughTheirLeader) {
    Motion m;
    m.steps = {step("s",
                    {region("t", left_wrist, ConstraintType::trigger, 1), region("u", left_wrist, ConstraintType::trigger, 1)},
                    StepMode::ordered)};
    const GenericCandidate c = compile(m);
    EXPECT_EQ(c.sustain, (std::vector<Indices>{{0}}));
}

TEST(Construction, InvalidConfigurationYieldsNoEngineAndTheValidationMessage) {
    Configuration config;
    Motion m;
    m.id = "wave";
    m.steps = {step("s", {region("a", left_wrist, ConstraintType::forbidden)})};
    config.inputs = {m};
    try {
        Engine engine{config};
        FAIL() << "an engine was built";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Each step needs a High Required or Trigger");
    }
    config.inputs[0].steps[0].constraints[0].type = ConstraintType::required;
    const Engine engine{config};
    EXPECT_EQ(engine.configuration(), config);
}

}  // namespace
}  // namespace orv
