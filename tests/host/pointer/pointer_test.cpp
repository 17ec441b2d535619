// The pointer through whole replays of motion scripts: where it goes, when it stays, what it clicks.
#include "host/pointer/pointer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "pointer_fixture.hpp"

namespace orv::host::test {
namespace {

using Json = nlohmann::json;

// The nose at (4.5, 0.5) maps to the middle of the screen, one cell is a quarter of the screen.
const std::string absolute = R"({ "source": "nose", "area": [ 2.5, -1.5, 6.5, 2.5 ] )";

std::vector<Json> moves(const std::vector<Json>& lines, std::int64_t from = 0, std::int64_t to = 1 << 30) {
    std::vector<Json> out;
    for (const Json& line : lines) {
        if (line.contains("pointer") && line["t_ms"] >= from && line["t_ms"] < to) out.push_back(line);
    }
    return out;
}

std::vector<std::string> buttons(const std::vector<Json>& lines) {
    std::vector<std::string> out;
    for (const Json& line : lines) {
        if (line.contains("button")) {
            out.push_back(std::to_string(line["t_ms"].get<int>()) + " " + line["button"].get<std::string>() +
                          (line["down"].get<bool>() ? " down" : " up"));
        }
    }
    return out;
}

TEST(Pointer, AbsoluteFollowsTheSourcePointAndSettlesWhereItStops) {
    const auto lines = pointer_lines(absolute + "}", "at 0\nnose 4.5 0.5\nat 1000\nnose 6.5 0.5\nend 2500\n");
    const auto all = moves(lines);
    ASSERT_FALSE(all.empty());
    EXPECT_NEAR(all.front()["pointer"]["x"].get<double>(), 0.5, 0.01);
    EXPECT_NEAR(all.back()["pointer"]["x"].get<double>(), 1.0, 0.01);  // 6.5 is the area's right edge
    EXPECT_NEAR(all.back()["pointer"]["y"].get<double>(), 0.5, 0.01);
    double last = 0.0;
    for (const Json& m : all) {  // it only ever goes the way the nose goes
        EXPECT_GE(m["pointer"]["x"].get<double>(), last - 1e-9);
        last = m["pointer"]["x"].get<double>();
    }
    EXPECT_TRUE(buttons(lines).empty());
}

TEST(Pointer, FreezesWhileTrackingIsLostAndReleasesAHeldButton) {
    const auto lines = pointer_lines(absolute + R"(, "clicks": [ { "input": "right_up", "hold": true } ] })",
                                     "at 0\nat 200\nright_wrist 2 -4\nat 500\nhide left_shoulder\nat 600\nnose 6.5 0.5\n"
                                     "at 1500\nshow left_shoulder\nend 2500\n");
    // Shoulders lost from 2000 to 3000 (session time): no move in between, and the drag ends at the loss.
    EXPECT_TRUE(moves(lines, 2001, 3000).empty());
    EXPECT_FALSE(moves(lines, 3000).empty());
    EXPECT_EQ(buttons(lines), (std::vector<std::string>{"1667 left down", "2000 left up"}));
}

TEST(Pointer, ClicksOnAnInputsEventAndDoubleClicks) {
    const std::string motion = "at 0\nat 300\nleft_wrist 7 -4\nat 800\nleft_wrist 7.6 10\nend 1200\n";
    const auto single = buttons(pointer_lines(absolute + R"(, "clicks": [ { "input": "left_up" } ] })", motion));
    ASSERT_EQ(single.size(), 2u);
    EXPECT_NE(single[0].find("left down"), std::string::npos);
    const auto twice =
        buttons(pointer_lines(absolute + R"(, "clicks": [ { "input": "left_up", "button": "double" } ] })", motion));
    EXPECT_EQ(twice.size(), 4u);
    const auto right =
        buttons(pointer_lines(absolute + R"(, "clicks": [ { "input": "left_up", "button": "right" } ] })", motion));
    ASSERT_EQ(right.size(), 2u);
    EXPECT_NE(right[0].find("right down"), std::string::npos);
}

TEST(Pointer, AHoldInputDragsWhileItIsActive) {
    const auto lines = pointer_lines(absolute + R"(, "clicks": [ { "input": "right_up", "hold": true } ] })",
                                     "at 0\nat 300\nright_wrist 2 -4\nnose 4.5 0.5\nat 900\nnose 6 0.5\n"
                                     "right_wrist 2 -4\nat 1200\nright_wrist 1.4 10\nend 2000\n");
    const auto b = buttons(lines);
    ASSERT_EQ(b.size(), 2u);
    const int down_at = std::stoi(b[0]);
    const int up_at = std::stoi(b[1]);
    EXPECT_NE(b[0].find("left down"), std::string::npos);
    EXPECT_GT(up_at, down_at + 500);
    // The pointer moves between the button's down and up: a drag.
    const auto during = moves(lines, down_at + 1, up_at);
    ASSERT_FALSE(during.empty());
    EXPECT_GT(during.back()["pointer"]["x"].get<double>(), 0.6);
}

TEST(Pointer, DwellClicksOnceAfterStayingStillAndAgainOnlyAfterMoving) {
    const std::string dwell = absolute + R"(, "dwell": { "radius": 0.03, "time_ms": 800 } })";
    const auto b = buttons(pointer_lines(dwell, "at 0\nnose 4.5 0.5\nat 400\nnose 6 0.5\nat 2500\nnose 6 0.5\n"
                                                "at 2600\nnose 4 0.5\nend 4500\n"));
    // One click after the stay at 6 (the filter settles, then 800 ms), one after the move back.
    ASSERT_EQ(b.size(), 4u) << ::testing::PrintToString(b);
    EXPECT_GT(std::stoi(b[0]), 1500 + 400 + 800);
    EXPECT_GT(std::stoi(b[2]), 1500 + 2600 + 800);
    // Staying still from the start clicks nothing: a dwell needs a move first.
    EXPECT_TRUE(buttons(pointer_lines(dwell, "at 0\nend 3000\n")).empty());
}

TEST(Pointer, JoystickMovesWhileDisplacedAndStopsInTheDeadZone) {
    const std::string joystick =
        R"({ "source": "nose", "mapping": "joystick", "dead_zone": 0.3, "speed": 0.5, "curve": 1 })";
    const auto lines = pointer_lines(joystick, "at 0\nnose 4.5 0.5\nat 200\nnose 5.8 0.5\nat 1200\nnose 5.8 0.5\n"
                                     "at 1300\nnose 4.6 0.5\nend 2500\n");
    const auto held = moves(lines, 1500 + 500, 1500 + 1200);
    ASSERT_GE(held.size(), 2u);
    const double dx = held.back()["pointer"]["x"].get<double>() - held.front()["pointer"]["x"].get<double>();
    const double dt = (held.back()["t_ms"].get<double>() - held.front()["t_ms"].get<double>()) / 1000.0;
    EXPECT_NEAR(dx / dt, 0.5 * (1.3 - 0.3), 0.1);  // speed x (displacement - dead zone)
    const auto rest = moves(lines, 1500 + 1900);
    EXPECT_TRUE(rest.empty()) << rest.front().dump();  // back inside the dead zone: the pointer stays
}

TEST(Pointer, ScrollsAndPausesOnEvents) {
    const auto lines = pointer_lines(absolute + R"(, "scroll": [ { "input": "left_up", "lines": -3 } ],
                                     "pause": "right_up" })",
                                     "at 0\nat 300\nleft_wrist 7 -4\nright_wrist 2 -4\nnose 4.5 0.5\nat 600\nleft_wrist 7.6 10\n"
                                     "right_wrist 1.4 10\nat 900\nnose 6 0.5\nend 2000\n");
    bool scrolled = false;
    for (const Json& line : lines) scrolled = scrolled || (line.contains("scroll") && line["scroll"] == -3);
    EXPECT_TRUE(scrolled);
    // Paused by right_up's event before the nose moved: the pointer stays where it was.
    const auto all = moves(lines);
    ASSERT_FALSE(all.empty());
    EXPECT_NEAR(all.back()["pointer"]["x"].get<double>(), 0.5, 0.01);
}

}  // namespace
}  // namespace orv::host::test
