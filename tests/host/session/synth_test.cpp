#include "host/session/synth.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace orv::host {
namespace {

Script script_of(const std::string& text) {
    std::istringstream in(text);
    return parse_script(in, "m.txt");
}

Vec2 grid_position(const Script& script, const orv_packet& p, int landmark) {
    scene::Scene s(script.setup);
    return s.grid().local({p.body[landmark].x * p.aspect, p.body[landmark].y});
}

TEST(Synth, LeadInThenInterpolatedKeyframes) {
    const Script script = script_of(
        "# raise the right hand\n"
        "fps 20\nlead_in 1000\n"
        "at 0\nright_wrist 1 10   # hanging\n"
        "at 500\nright_wrist 2 0\nhand right v\n"
        "at 1000\nhide right_wrist\n"
        "end 1200\n");
    const std::vector<orv_packet> packets = synthesise(script);
    ASSERT_EQ(packets.size(), 45u);  // 0 to 2200 ms every 50 ms
    for (std::size_t k = 0; k < packets.size(); ++k) {
        EXPECT_EQ(packets[k].timestamp_ms, static_cast<std::int64_t>(k) * 50);
        EXPECT_EQ(packets[k].sequence, k + 1);
    }
    auto at = [&](std::int64_t ms) { return packets[static_cast<std::size_t>(ms / 50)]; };
    for (const std::int64_t ms : {0, 500, 1000}) {  // lead-in holds the pose of motion time 0
        EXPECT_NEAR(grid_position(script, at(ms), 16).x, 1.0f, 1e-4);
        EXPECT_NEAR(grid_position(script, at(ms), 16).y, 10.0f, 1e-4);
    }
    EXPECT_NEAR(grid_position(script, at(1250), 16).x, 1.5f, 1e-4);  // halfway to the second keyframe
    EXPECT_NEAR(grid_position(script, at(1250), 16).y, 5.0f, 1e-4);
    EXPECT_NEAR(grid_position(script, at(1500), 16).y, 0.0f, 1e-4);
    EXPECT_NEAR(grid_position(script, at(1900), 16).y, 0.0f, 1e-4);  // held after its last keyframe
    EXPECT_EQ(at(1450).hand_count, 0u);  // hands switch at their keyframe
    EXPECT_EQ(at(1500).hand_count, 1u);
    EXPECT_EQ(at(1950).body[16].visibility, 1.0f);
    EXPECT_EQ(at(2000).body[16].visibility, 0.0f);
    EXPECT_EQ(at(2200).body[16].visibility, 0.0f);
    EXPECT_NEAR(grid_position(script, at(2000), 15).x, scene::default_position(15).x, 1e-4);
}

// `body` shifts every landmark, and tilts them about the hips' midpoint (4.5, 11).
TEST(Synth, BodyShiftsAndTiltsEveryLandmark) {
    const Script script = script_of("fps 10\nlead_in 0\nat 0\nbody 0 0\nat 1000\nbody 2 -1\nat 2000\nbody 0 0 90\n");
    const std::vector<orv_packet> packets = synthesise(script);
    ASSERT_EQ(packets.size(), 21u);
    // Half way to the shift: the nose (4.5, 0.5) and the left ankle (6, 21) moved by (1, -0.5).
    EXPECT_NEAR(grid_position(script, packets[5], 0).x, 5.5f, 1e-3);
    EXPECT_NEAR(grid_position(script, packets[5], 0).y, 0.0f, 1e-3);
    EXPECT_NEAR(grid_position(script, packets[5], 27).x, 7.0f, 1e-3);
    EXPECT_NEAR(grid_position(script, packets[5], 27).y, 20.5f, 1e-3);
    // Tilted a quarter turn: the nose, 10.5 cells above the hips, lies 10.5 cells towards +u. The grid follows
    // the shoulders, so compare the nose with the hips' midpoint in the image.
    const orv_packet& p = packets[20];
    const float hip_x = (p.body[23].x + p.body[24].x) * 0.5f;
    const float hip_y = (p.body[23].y + p.body[24].y) * 0.5f;
    EXPECT_GT(p.body[0].x, hip_x);
    EXPECT_NEAR(p.body[0].y, hip_y, 1e-3);
}

TEST(Synth, ChangesBeforeTheFirstKeyframeSetTheStartingPose) {
    const Script script = script_of("aspect 1\nstand 0.5 0.3 0.2\nleft_wrist 8 2\nhand left fingers 01001\nend 100\n");
    const std::vector<orv_packet> packets = synthesise(script);
    EXPECT_EQ(packets.back().timestamp_ms, 1600);  // default lead-in 1500, 30 fps
    EXPECT_EQ(packets.front().aspect, 1.0f);
    EXPECT_NEAR(grid_position(script, packets.front(), 15).x, 8.0f, 1e-4);
    EXPECT_NEAR(packets.front().body[11].x - packets.front().body[12].x, 0.2f, 1e-6);
    EXPECT_EQ(packets.front().hand_count, 1u);
}

struct BadScript {
    std::string name;
    std::string text;
    std::string message;
};

class SynthBadScript : public ::testing::TestWithParam<BadScript> {};

TEST_P(SynthBadScript, ReportsLineAndReason) {
    try {
        script_of(GetParam().text);
        FAIL() << "accepted";
    } catch (const ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SynthBadScript,
    ::testing::Values(
        BadScript{"UnknownWord", "fps 30\nwave 3\n", "m.txt:2: unknown directive or landmark \"wave\""},
        BadScript{"BadNumber", "at 0\nleft_wrist 1 x\n", "m.txt:2: left_wrist v must be a number, not \"x\""},
        BadScript{"MissingNumber", "at 0\nleft_wrist 1\n", "m.txt:2: expected \"left_wrist U V\""},
        BadScript{"Head", "at 0\nhead 1 2\n", "m.txt:2: \"head\" is derived from the ears: place left_ear and right_ear instead"},
        BadScript{"TimeBack", "at 100\nat 100\n", "m.txt:2: keyframe times must grow: 100 after 100"},
        BadScript{"NegativeTime", "at -5\n", "m.txt:1: at must be a whole number from 0 to 600000, not \"-5\""},
        BadScript{"Fps", "fps 0.5\nat 0\n", "m.txt:1: fps must be from 1 to 240"},
        BadScript{"Gesture", "hand left wave\n", "m.txt:1: unknown gesture \"wave\" (none, thumb, v, ok, open_palm, fist, off, fingers)"},
        BadScript{"Side", "hand middle v\n", "m.txt:1: hand side must be left or right, not \"middle\""},
        BadScript{"Fingers", "hand left fingers 0110\n", "m.txt:1: fingers must be five digits 0 or 1, thumb to pinky, not \"0110\""},
        BadScript{"HideUnknown", "hide tail\n", "m.txt:1: unknown landmark \"tail\""},
        BadScript{"EndEarly", "at 500\nend 100\n", "m.txt: end 100 is before the last keyframe at 500"},
        BadScript{"Empty", "# nothing\n", "m.txt: no keyframes and no end time"}),
    [](const ::testing::TestParamInfo<BadScript>& p) { return p.param.name; });

TEST(Synth, MissingScriptIsNamed) {
    EXPECT_THROW(load_script("/nonexistent/script.txt"), ScriptError);
}

}  // namespace
}  // namespace orv::host
