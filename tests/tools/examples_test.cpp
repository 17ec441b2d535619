#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay.hpp"
#include "session.hpp"
#include "synth.hpp"
#include "tool_run.hpp"

namespace orv::tools::test {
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
                    {event(1700, "lean_left", "walk_left"), event(3300, "lean_right", "walk_right")}},
        ExampleCase{"PlatformerJump", "platformer/platformer.json", "platformer/jump.jsonl", 0, {event(1633, "jump", "jump")}},
        ExampleCase{"PlatformerFire", "platformer/platformer.json", "platformer/fire.jsonl", 0, {event(1767, "fire", "fire")}},
        ExampleCase{"PlatformerCheer", "platformer/platformer.json", "platformer/cheer.jsonl", 0,
                    {event(1767, "cheer", "cheer")}},
        ExampleCase{"PlatformerSway", "platformer/platformer.json", "platformer/sway.jsonl", 0, {}},
        ExampleCase{"RealSquatsWithLeadIn", "squat/squat.json", "squat/squats.jsonl", 2000,
                    {event(1600, "squat", "squat"), event(6200, "squat", "squat"), event(11200, "squat", "squat")}},
        ExampleCase{"RealSquatsCalibrateLate", "squat/squat.json", "squat/squats.jsonl", 0,
                    {event(6200, "squat", "squat"), event(11200, "squat", "squat")}}),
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
                                           "platformer/cheer", "platformer/sway"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             std::string name = p.param;
                             for (char& ch : name) {
                                 if (ch == '/') ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace orv::tools::test
