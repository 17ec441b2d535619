#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "input/landmark.hpp"
#include "host/replay/replay.hpp"
#include "host/session/session.hpp"
#include "host/session/scene.hpp"
#include "host/session/synth.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

struct ExampleCase {
    std::string name;
    std::string config;   // under examples/
    std::string session;  // under examples/
    std::int64_t lead_in_ms;
    std::vector<std::string> expected;  // --quiet output
};

class Example : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(Example, ReplayGivesTheExpectedEventsAtTheirTimes) {
    const ExampleCase& c = GetParam();
    const std::string config = source_path("examples/" + c.config);
    const Session session = load_session(source_path("examples/" + c.session));
    const std::vector<std::string> lines = replay(config, slurp(config), session, {true, c.lead_in_ms});
    EXPECT_EQ(lines, c.expected);
}

std::string event(std::int64_t t, const std::string& id, const std::string& action) {
    return "{\"t_ms\":" + std::to_string(t) + ",\"event\":\"" + id + "\",\"action\":\"" + action + "\"}";
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Example,
    ::testing::Values(
        ExampleCase{"Wave", "wave/wave.json", "wave/wave.jsonl", 0, {event(2500, "wave", "wave")}},
        ExampleCase{"WaveAfterALeadIn", "wave/wave.json", "wave/wave.jsonl", 1000, {event(2500, "wave", "wave")}},
        ExampleCase{"RaiseWithoutWave", "wave/wave.json", "wave/raise.jsonl", 0, {}},
        ExampleCase{"SwipeRightHand", "swipe/swipe.json", "swipe/right_hand.jsonl", 0, {event(2267, "swipe", "next")}},
        ExampleCase{"SwipeLeftHandMirrored", "swipe/swipe.json", "swipe/left_hand.jsonl", 0, {event(2267, "swipe", "next")}},
        ExampleCase{"SwipeBackhand", "swipe/swipe.json", "swipe/backhand.jsonl", 0, {}},
        ExampleCase{"HandsUpHeld", "hands_up/hands_up.json", "hands_up/hands_up.jsonl", 0, {event(2367, "hands_up", "pause")}},
        ExampleCase{"HandsUpTooShort", "hands_up/hands_up.json", "hands_up/too_short.jsonl", 0, {}},
        ExampleCase{"FistGrab", "fist/fist.json", "fist/grab.jsonl", 0,
                    {event(2400, "grab", "grab"), "{\"t_ms\":3367,\"control\":\"record_toggle\"}"}},
        ExampleCase{"OpenHandOnly", "fist/fist.json", "fist/open_hand.jsonl", 0, {}},
        ExampleCase{"UppercutInOrder", "lane/uppercut.json", "lane/uppercut.jsonl", 0, {event(2200, "uppercut", "jump")}},
        ExampleCase{"UppercutReversed", "lane/uppercut.json", "lane/reversed.jsonl", 0, {}},
        ExampleCase{"Crouch", "squat/squat.json", "squat/crouch.jsonl", 0, {event(2067, "squat", "squat")}},
        ExampleCase{"Nod", "squat/squat.json", "squat/nod.jsonl", 0, {}},
        ExampleCase{"PlatformerLean", "platformer/platformer.json", "platformer/lean.jsonl", 0,
                    {event(1900, "lean_left", "walk_left"), event(3500, "lean_right", "walk_right")}},
        ExampleCase{"PlatformerJump", "platformer/platformer.json", "platformer/jump.jsonl", 0, {event(1667, "jump", "jump")}},
        ExampleCase{"PlatformerFire", "platformer/platformer.json", "platformer/fire.jsonl", 0, {event(1767, "fire", "fire")}},
        ExampleCase{"PlatformerCheer", "platformer/platformer.json", "platformer/cheer.jsonl", 0,
                    {event(1767, "cheer", "cheer")}},
        ExampleCase{"PlatformerSway", "platformer/platformer.json", "platformer/sway.jsonl", 0, {}},
        // Look-alikes of the jump and the lean that press nothing.
        ExampleCase{"PlatformerShrug", "platformer/platformer.json", "platformer/shrug.jsonl", 0, {}},
        ExampleCase{"PlatformerTiptoe", "platformer/platformer.json", "platformer/tiptoe.jsonl", 0, {}},
        ExampleCase{"PlatformerSideStep", "platformer/platformer.json", "platformer/side_step.jsonl", 0, {}},
        ExampleCase{"PlatformerBodySway", "platformer/platformer.json", "platformer/body_sway.jsonl", 0, {}},
        ExampleCase{"RealSquatsWithLeadIn", "squat/squat.json", "squat/squats.jsonl", 2000,
                    {event(1600, "squat", "squat"), event(6200, "squat", "squat"), event(11200, "squat", "squat")}},
        ExampleCase{"RealSquatsCalibrateLate", "squat/squat.json", "squat/squats.jsonl", 0,
                    {event(6200, "squat", "squat"), event(11200, "squat", "squat")}},
        // The page's frames of the first squat on a slow machine: rising, the nose hovers at the region's
        // edge, out for one frame and back in the next; the cooldown keeps it one squat.
        ExampleCase{"LiveFirstSquatRisingAtTheEdge", "squat/squat.json", "squat/live_first_squat.jsonl", 0,
                    {event(4334, "squat", "squat")}}),
    [](const ::testing::TestParamInfo<ExampleCase>& p) { return p.param.name; });

TEST(Replay, ReportsActivityChangesAndControlsInFrameOrder) {
    const std::string config = source_path("examples/fist/fist.json");
    const Session session = load_session(source_path("examples/fist/grab.jsonl"));
    const std::vector<std::string> lines = replay(config, slurp(config), session, {false, 0});
    const std::vector<std::string> expected{
        event(2400, "grab", "grab"),
        "{\"t_ms\":2400,\"input\":\"grab\",\"active\":true}",
        "{\"t_ms\":2700,\"input\":\"grab\",\"active\":false}",
        "{\"t_ms\":3367,\"control\":\"record_toggle\"}",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Replay, RefusedConfigurationCarriesTheLibraryMessage) {
    const Session session = load_session(source_path("examples/wave/wave.jsonl"));
    try {
        replay("bad.json", "{\"schema_version\": 3, \"inputs\": []}", session, {});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("bad.json: ", 0), 0u) << e.what();
    }
}


// What examples/README.md says about each configuration, checked against the file. Rows are grid rows
// (y grows downwards); an upright user has the nose in row 0, the shoulder line at 3.5 and the hips at 11.
struct ExampleClaims {
    std::string name;
    std::string config;  // under examples/
    std::function<void(const Configuration&)> check;
};

void PrintTo(const ExampleClaims& claims, std::ostream* out) { *out << claims.config; }

class ExampleDescription : public ::testing::TestWithParam<ExampleClaims> {};

TEST_P(ExampleDescription, ConfigurationIsWhatTheTableSays) {
    const Configuration configuration = parse_configuration(slurp(source_path("examples/" + GetParam().config)));
    ASSERT_EQ(configuration.inputs.size(), 1u);
    GetParam().check(configuration);
}

const std::int32_t nose_row = static_cast<std::int32_t>(std::floor(scene::default_position(0).y));
const float shoulder_row = scene::default_position(11).y;
const float body_middle = (scene::default_position(11).x + scene::default_position(12).x) / 2.0f;

bool above(const Cell& c, float row) { return static_cast<float>(c.y + c.height) <= row; }
bool below(const Cell& c, float row) { return static_cast<float>(c.y) >= row; }
// Right of the body's middle in the grid is the user's left: the camera sees the user face on.
bool on_users_right(const Cell& c) { return static_cast<float>(c.x + c.width) <= body_middle; }
bool on_users_left(const Cell& c) { return static_cast<float>(c.x) >= body_middle; }

void expect_landmarks(const Step& step, const std::vector<std::string>& names) {
    ASSERT_EQ(step.constraints.size(), names.size());
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(step.constraints[k].landmark, landmark_index(names[k]));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleDescription,
    ::testing::Values(
        ExampleClaims{"Wave", "wave/wave.json",
                      [](const Configuration& c) {
                          // four visited steps of the right wrist: up beside the head, out, in, out again; 3 s
                          const Motion& m = c.inputs[0];
                          ASSERT_EQ(m.steps.size(), 4u);
                          for (const Step& s : m.steps) {
                              EXPECT_EQ(s.mode, StepMode::visited);
                              expect_landmarks(s, {"right_wrist"});
                              EXPECT_TRUE(above(s.constraints[0].cell, shoulder_row));
                          }
                          const Cell& up = m.steps[0].constraints[0].cell;
                          const Cell& out = m.steps[1].constraints[0].cell;
                          EXPECT_LT(out.x, up.x);  // out: farther from the body
                          EXPECT_EQ(m.steps[2].constraints[0].cell, up);
                          EXPECT_EQ(m.steps[3].constraints[0].cell, out);
                          EXPECT_EQ(m.max_duration_ms, 3000);
                      }},
        ExampleClaims{"Swipe", "swipe/swipe.json",
                      [](const Configuration& c) {
                          // right wrist from the right side of the chest to the far side within 1 s, live body
                          // grid, mirror on
                          const Motion& m = c.inputs[0];
                          ASSERT_EQ(m.steps.size(), 2u);
                          expect_landmarks(m.steps[0], {"right_wrist"});
                          expect_landmarks(m.steps[1], {"right_wrist"});
                          EXPECT_TRUE(on_users_right(m.steps[0].constraints[0].cell));
                          EXPECT_TRUE(on_users_left(m.steps[1].constraints[0].cell));
                          EXPECT_TRUE(below(m.steps[0].constraints[0].cell, shoulder_row));
                          EXPECT_EQ(m.max_duration_ms, 1000);
                          EXPECT_EQ(m.space, CoordinateSpace::body);
                          EXPECT_TRUE(m.mirror);
                      }},
        ExampleClaims{"HandsUp", "hands_up/hands_up.json",
                      [](const Configuration& c) {
                          // one simultaneous step, both wrists above the nose for 500 ms, action mode hold
                          const Motion& m = c.inputs[0];
                          ASSERT_EQ(m.steps.size(), 1u);
                          const Step& s = m.steps[0];
                          EXPECT_EQ(s.mode, StepMode::simultaneous);
                          expect_landmarks(s, {"left_wrist", "right_wrist"});
                          for (const SpatialConstraint& k : s.constraints) {
                              EXPECT_TRUE(above(k.cell, static_cast<float>(nose_row)));
                              EXPECT_EQ(k.cell.y + k.cell.height, nose_row);  // rows -4 to -1
                              EXPECT_EQ(k.cell.y, -4);
                          }
                          EXPECT_EQ(s.hold_ms, 500);
                          EXPECT_EQ(m.action_mode, ActionMode::hold);
                      }},
        ExampleClaims{"Squat", "squat/squat.json",
                      [](const Configuration& c) {
                          // the nose in row 7 or lower of the calibrated grid, 3.5 cells below the shoulders
                          const Motion& m = c.inputs[0];
                          ASSERT_EQ(m.steps.size(), 1u);
                          expect_landmarks(m.steps[0], {"nose"});
                          const Cell& low = m.steps[0].constraints[0].cell;
                          EXPECT_EQ(low.y, 7);
                          EXPECT_EQ(static_cast<float>(low.y) - shoulder_row, 3.5f);
                          EXPECT_EQ(low.y + low.height, 18);  // down to the bottom of the grid
                          EXPECT_EQ(low.x, -9);
                          EXPECT_EQ(low.width, 27);  // at any place across
                          EXPECT_EQ(m.space, CoordinateSpace::calibrated);
                          EXPECT_EQ(m.cooldown_ms, 2000);  // at most one squat in 2 s
                      }},
        ExampleClaims{"Fist", "fist/fist.json",
                      [](const Configuration& c) {
                          // right wrist beside the chest while the right hand holds a fist for 300 ms; hand
                          // tracking on; record toggle bound to a left-hand "v"
                          const Step& s = c.inputs[0].steps.at(0);
                          expect_landmarks(s, {"right_wrist"});
                          const SpatialConstraint& k = s.constraints[0];
                          EXPECT_TRUE(on_users_right(k.cell));
                          EXPECT_EQ(k.type, ConstraintType::interaction);
                          ASSERT_TRUE(k.interaction.has_value());
                          EXPECT_EQ(k.interaction->hand, HandSide::right);
                          EXPECT_EQ(k.interaction->gesture, Gesture::fist);
                          EXPECT_EQ(k.interaction->hold_ms, 300);
                          EXPECT_TRUE(c.hands);
                          EXPECT_EQ(c.record_toggle, (ControlBinding{Gesture::v, HandSide::left}));
                      }},
        ExampleClaims{"Lane", "lane/uppercut.json",
                      [](const Configuration& c) {
                          // one ordered step, the right wrist first low beside the hip (order 1), then high
                          // past the head (order 2), within 2 s
                          const Motion& m = c.inputs[0];
                          ASSERT_EQ(m.steps.size(), 1u);
                          const Step& s = m.steps[0];
                          EXPECT_EQ(s.mode, StepMode::ordered);
                          expect_landmarks(s, {"right_wrist", "right_wrist"});
                          EXPECT_EQ(s.constraints[0].order, 1);
                          EXPECT_EQ(s.constraints[1].order, 2);
                          EXPECT_TRUE(below(s.constraints[0].cell, shoulder_row));
                          EXPECT_TRUE(above(s.constraints[1].cell, shoulder_row));
                          EXPECT_LT(s.constraints[1].cell.y, nose_row);  // reaching above the head
                          EXPECT_EQ(m.max_duration_ms, 2000);
                      }}),
    [](const ::testing::TestParamInfo<ExampleClaims>& p) { return p.param.name; });

// The committed sessions are exactly what their motion scripts produce.
class ExampleScript : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleScript, SynthesisReproducesTheCommittedSession) {
    const std::string base = source_path("examples/" + GetParam());
    std::ostringstream text;
    write_session(text, synthesise(load_script(base + ".motion")));
    EXPECT_TRUE(text.str() == slurp(base + ".jsonl")) << GetParam() << ": run orv synth again";
}

INSTANTIATE_TEST_SUITE_P(Scripts, ExampleScript,
                         ::testing::Values("wave/wave", "wave/raise", "swipe/right_hand", "swipe/left_hand",
                                           "swipe/backhand", "hands_up/hands_up", "hands_up/too_short", "fist/grab",
                                           "fist/open_hand", "lane/uppercut", "lane/reversed", "squat/crouch",
                                           "squat/nod", "platformer/lean", "platformer/jump", "platformer/fire",
                                           "platformer/cheer", "platformer/sway",
                                           "platformer/shrug", "platformer/tiptoe", "platformer/side_step",
                                           "platformer/body_sway"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             std::string name = p.param;
                             for (char& ch : name) {
                                 if (ch == '/') ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace orv::host::test
