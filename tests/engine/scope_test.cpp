/*
 * Checks how detail::evaluate_scope turns entry scores, finger results and landmark visibility
 * into one verdict for a step. A test compiles a constraint list into the candidate c, adjusts
 * scores, statuses or visibility, and calls evaluate(), which supplies lambdas in place of real
 * geometry and finger tests. Results come back three ways: the returned bool, c.aborted, and
 * c.status, indexed by position in the compiled list. Statuses live in c between evaluations, so
 * presetting one stands for something reached in an earlier frame.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "builders.hpp"
#include "engine/constraints.hpp"

namespace orv {
namespace {

using namespace orv::testing;
using S = ConstraintStatus;

// Evaluates one step's scope with scores given per constraint id (missing ids score -1, and a landmark that
// is not visible is never asked about); constraints that carry finger conditions fail their finger test.
class Scope : public ::testing::Test {
protected:
    // Has to live as long as c, because c.constraints holds pointers that evaluate() dereferences.
    Motion motion;
    GenericCandidate c;
    std::array<bool, projected_landmark_count> visible{};
    std::map<std::string, float> scores;
    // Gets the crossing flag of each region query and keeps growing over repeated evaluate()
    // calls.
    std::vector<bool> crossing_seen;

    // compile_groups receives only c, so it relies on compile_constraints having filled it first.
    // Visibility is set to all true here, so a test must hide a landmark after this call. c is not
    // cleared, so a second compile in the same test starts with c = {}.
    void compile(std::vector<SpatialConstraint> list, StepMode mode) {
        motion = make_input("in", {make_step("s", std::move(list), mode)});
        Engine::compile_constraints(c, motion);
        Engine::compile_groups(c);
        Engine::compile_sustain(c, motion);
        Engine::compile_fingers(c, motion);
        visible.fill(true);
    }

    bool evaluate() {
        // A group's leader is asked about through the copy its visit holds.
        const auto source = [&](const CompiledConstraint& k) -> const SpatialConstraint& {
            // This search has to come first: a visit's constraint lies outside c.compiled, so the
            // pointer subtraction below would not give it a valid index.
            for (const GroupVisit& visit : c.visits) {
                if (&visit.constraint == &k) return *c.constraints[visit.leader];
            }
            // compiled and constraints run in parallel, so the offset in one is the index in the
            // other.
            return *c.constraints[static_cast<std::size_t>(&k - c.compiled.data())];
        };
        // A negative score is a miss. Among hits, the smaller score is the one reached sooner.
        const auto region = [&](const CompiledConstraint& k, bool crossing) {
            crossing_seen.push_back(crossing);
            const auto found = scores.find(source(k).id);
            return found == scores.end() ? -1.0f : found->second;
        };
        const auto fingers = [&](const CompiledConstraint& k) { return source(k).fingers.empty(); };
        return detail::evaluate_scope(c, visible, region, fingers, 1, motion.steps[0].mode);
    }
};

// With nothing to satisfy, the verdict is true rather than a failure.
TEST_F(Scope, EmptyScopeHolds) {
    compile({}, StepMode::visited);
    EXPECT_TRUE(evaluate());
    EXPECT_FALSE(c.aborted);
}

struct LaneCase {
    std::string name;
    float first;   // entry score of the order-1 group
    float second;  // entry score of the order-2 group
    bool holds;
    S first_status;
    S second_status;
};

class OrderedLane : public Scope, public ::testing::WithParamInterface<LaneCase> {};

TEST_P(OrderedLane, GroupsAreReachedInOrderWithinTheFrame) {
    // The list is in reverse of the order numbers, which shows that order, not position, decides.
    // It also means status[1] belongs to the order-1 group and status[0] to the order-2 group.
    compile({ordered_zone("two", left_wrist, {6, 1, 1, 1}, 2), ordered_zone("one", left_wrist, {4, 1, 1, 1}, 1)},
            StepMode::ordered);
    scores = {{"one", GetParam().first}, {"two", GetParam().second}};
    EXPECT_EQ(evaluate(), GetParam().holds);
    EXPECT_EQ(c.status[1], GetParam().first_status);
    EXPECT_EQ(c.status[0], GetParam().second_status);
}

// The second group must be reached no sooner than the first: 0.2 then 1.0 passes, and so does the
// tie at 0.5. With 0.6 and 0.3 the first group is still satisfied, but the second was entered too
// early and stays at none. A lone hit on the second group earns nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedLane,
    ::testing::Values(LaneCase{"PassFirstEndInSecond", 0.2f, 1.0f, true, S::satisfied, S::satisfied},
                      LaneCase{"SecondReachedBeforeFirst", 0.6f, 0.3f, false, S::satisfied, S::none},
                      LaneCase{"OnlySecond", -1.0f, 1.0f, false, S::none, S::none},
                      LaneCase{"OnlyFirst", 1.0f, -1.0f, false, S::satisfied, S::none},
                      LaneCase{"EqualScores", 0.5f, 0.5f, true, S::satisfied, S::satisfied}),
    [](const auto& param) { return param.param.name; });

TEST_F(Scope, OrderedLaterGroupCountsWhenTheEarlierWasVisited) {
    compile({ordered_zone("one", left_wrist, {4, 1, 1, 1}, 1), ordered_zone("two", left_wrist, {6, 1, 1, 1}, 2)},
            StepMode::ordered);
    c.status[0] = S::satisfied;  // reached in an earlier frame
    // "one" has no score and so misses in this frame; only its stored status lets "two" count.
    scores = {{"two", 1.0f}};
    EXPECT_TRUE(evaluate());
    EXPECT_EQ(c.status[1], S::satisfied);
}

TEST_F(Scope, AlternativeWithTheSmallerScoreIsSatisfied) {
    compile({ordered_zone("r1", left_wrist, {4, 1, 1, 1}, 1), ordered_zone("r2", left_wrist, {6, 1, 1, 1}, 1)},
            StepMode::ordered);
    scores = {{"r1", 0.5f}, {"r2", 0.2f}};
    EXPECT_TRUE(evaluate());
    EXPECT_EQ(c.status[0], S::none);
    EXPECT_EQ(c.status[1], S::satisfied);
}

TEST_F(Scope, ToleranceSatisfiesAMissedTarget) {
    compile({zone("main", left_wrist, {4, 1, 1, 1}), tolerance("wide", left_wrist, {3, 0, 3, 3}, "main")},
            StepMode::visited);
    // "main" itself scores -1 here, yet the hit on its tolerance marks both of them satisfied.
    scores = {{"wide", 1.0f}};
    EXPECT_TRUE(evaluate());
    EXPECT_EQ(c.status[0], S::satisfied);
    EXPECT_EQ(c.status[1], S::satisfied);
}

// The wrist is inside "main" but the finger test fails, so the member waits as fingers_pending.
// The tolerance covers a missed position, not missing fingers, and its own hit is therefore left
// unrecorded.
TEST_F(Scope, FingersPendingMemberIgnoresItsTolerance) {
    SpatialConstraint main = zone("main", left_wrist, {4, 1, 1, 1});
    main.fingers = {finger(HandSide::left, Finger::index, FingerPose::extended)};
    compile({main, tolerance("wide", left_wrist, {3, 0, 3, 3}, "main")}, StepMode::visited);
    scores = {{"main", 1.0f}, {"wide", 1.0f}};
    EXPECT_FALSE(evaluate());
    EXPECT_EQ(c.status[0], S::fingers_pending);
    EXPECT_EQ(c.status[1], S::none);
}

TEST_F(Scope, VisitedRemembersAndSimultaneousDoesNot) {
    for (const StepMode mode : {StepMode::visited, StepMode::simultaneous}) {
        // Clears what the previous mode left behind before compiling again.
        c = {};
        compile({zone("a", left_wrist, {4, 1, 1, 1})}, mode);
        // No scores are set, so the zone misses in this frame. The preset status is the only thing
        // that can make the scope hold, and simultaneous mode wipes it.
        c.status[0] = S::satisfied;
        EXPECT_EQ(evaluate(), mode == StepMode::visited);
        EXPECT_EQ(c.status[0], mode == StepMode::visited ? S::satisfied : S::none);
    }
}

TEST_F(Scope, SimultaneousNeverAsksForCrossing) {
    compile({zone("a", left_wrist, {4, 1, 1, 1}), zone("b", right_wrist, {0, 1, 1, 1})}, StepMode::simultaneous);
    evaluate();
    // Without this check the loop below would pass even if no region had been queried.
    ASSERT_FALSE(crossing_seen.empty());
    for (const bool crossing : crossing_seen) EXPECT_FALSE(crossing);
}

struct InvisibleCase {
    std::string name;
    ConstraintType type;
};

class InvisibleHigh : public Scope, public ::testing::WithParamInterface<InvisibleCase> {};

// Even a forbidden or trigger constraint, which would not fail the scope by being missed, fails it
// when its landmark cannot be seen.
TEST_P(InvisibleHigh, FailsAndAbortsWhateverTheType) {
    SpatialConstraint k = zone("k", right_wrist, {0, 1, 1, 1}, GetParam().type);
    if (GetParam().type == ConstraintType::interaction) k.interaction = InteractionSettings{HandSide::left, Gesture::fist, 0};
    compile({zone("a", left_wrist, {4, 1, 1, 1}), k}, StepMode::visited);
    scores = {{"a", 1.0f}};
    visible[static_cast<std::size_t>(right_wrist)] = false;
    EXPECT_FALSE(evaluate());
    EXPECT_TRUE(c.aborted);
    EXPECT_EQ(c.status[1], S::not_visible);
}

INSTANTIATE_TEST_SUITE_P(Cases, InvisibleHigh,
                         ::testing::Values(InvisibleCase{"Required", ConstraintType::required},
                                           InvisibleCase{"Forbidden", ConstraintType::forbidden},
                                           InvisibleCase{"Trigger", ConstraintType::trigger},
                                           InvisibleCase{"Interaction", ConstraintType::interaction}),
                         [](const auto& param) { return param.param.name; });

// The forbidden zone has low priority, so losing sight of its landmark neither fails nor aborts
// the scope.
TEST_F(Scope, InvisibleLowLandmarkIsIgnored) {
    compile({zone("a", left_wrist, {4, 1, 1, 1}), tolerance("t", left_wrist, {3, 0, 3, 3}, "a"),
             zone("f", right_wrist, {0, 1, 1, 1}, ConstraintType::forbidden, Priority::low)},
            StepMode::visited);
    scores = {{"a", 1.0f}};
    visible[static_cast<std::size_t>(right_wrist)] = false;
    EXPECT_TRUE(evaluate());
    EXPECT_FALSE(c.aborted);
}

TEST_F(Scope, ForbiddenHitAbortsWithoutFailingTheScope) {
    compile({zone("a", left_wrist, {4, 1, 1, 1}), zone("f", right_wrist, {0, 1, 1, 1}, ConstraintType::forbidden)},
            StepMode::visited);
    scores = {{"a", 1.0f}, {"f", 0.4f}};
    EXPECT_TRUE(evaluate());
    EXPECT_TRUE(c.aborted);
    EXPECT_EQ(c.status[1], S::violated);
}

TEST_F(Scope, TriggerGroupsNeverFailAnUnorderedScope) {
    compile({zone("a", left_wrist, {4, 1, 1, 1}), zone("t", right_wrist, {0, 1, 1, 1}, ConstraintType::trigger)},
            StepMode::visited);
    scores = {{"a", 1.0f}};
    EXPECT_TRUE(evaluate());
    EXPECT_EQ(c.status[1], S::none);
}

// The trigger is listed first and is not hit, so evaluation of the required group stops there and
// its miss does not count against the verdict.
TEST_F(Scope, OrderedTriggerIsABarrierForLaterGroups) {
    compile({ordered_zone("t", right_wrist, {0, 1, 1, 1}, 1, ConstraintType::trigger),
             ordered_zone("a", left_wrist, {4, 1, 1, 1}, 1), zone("f", left_elbow, {4, 4, 1, 1}, ConstraintType::forbidden)},
            StepMode::ordered);
    scores = {{"f", 1.0f}};
    EXPECT_TRUE(evaluate());  // the required group after the trigger is not evaluated this frame
    EXPECT_EQ(c.status[1], S::none);
    EXPECT_EQ(c.status[2], S::violated);  // forbidden regions still are
    visible[static_cast<std::size_t>(left_wrist)] = false;
    EXPECT_FALSE(evaluate());  // and so is visibility
    EXPECT_EQ(c.status[1], S::not_visible);
}

// A trigger still obeys the order of its lane: a hit at 0.3 before the first group's 0.6 fails the
// scope, and the swapped scores pass. Both calls share c, so the second starts from the statuses
// the first one left.
TEST_F(Scope, OrderedTriggerReachedBeforeItsLaneFails) {
    compile({ordered_zone("a", left_wrist, {4, 1, 1, 1}, 1),
             ordered_zone("t", left_wrist, {6, 1, 1, 1}, 2, ConstraintType::trigger)},
            StepMode::ordered);
    scores = {{"a", 0.6f}, {"t", 0.3f}};
    EXPECT_FALSE(evaluate());
    scores = {{"a", 0.3f}, {"t", 0.6f}};
    EXPECT_TRUE(evaluate());
}

}  // namespace
}  // namespace orv
