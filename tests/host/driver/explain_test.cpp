// orv replay --explain: one small session per reason, written as a motion script, gives that reason at the
// frame where it happens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver/configuration_file.hpp"
#include "host/driver/driver.hpp"
#include "host/driver/explain.hpp"
#include "host/session/scene.hpp"
#include "input/landmark.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

const std::string scratch = "/tmp/orv_explain_" + std::to_string(::getpid());

struct Reason {
    std::string name;     // also the motion script tests/host/driver/explain/<name>.motion
    std::string config;   // in tests/host/driver/explain
    std::string line;     // the start of the explanation line expected, "{"t_ms":T,..."
    std::string absent;   // a line start that must not appear; empty for none
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ExplainReason : public ::testing::TestWithParam<Reason> {};

TEST_P(ExplainReason, GivenAtTheFrameWhereItHappens) {
    const Reason& c = GetParam();
    const std::string session = scratch + "_" + c.name + ".jsonl";
    const RunResult synth = run_orv("synth " + source_path("tests/host/driver/explain/" + c.name + ".motion") + " -o " + session);
    ASSERT_EQ(synth.status, 0) << synth.err;
    const RunResult r = run_orv("replay --explain " + source_path("tests/host/driver/explain/" + c.config) + " " + session);
    std::remove(session.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    bool found = false;
    for (const std::string& line : lines_of(r.out)) {
        if (line.rfind(c.line, 0) == 0) found = true;
        if (!c.absent.empty()) {
            EXPECT_NE(line.rfind(c.absent, 0), 0u) << line;
        }
    }
    EXPECT_TRUE(found) << "no line starting " << c.line << " in\n" << r.out;
}

// Cells of the fixtures' inputs, as the lines name them.
const std::string right_down = R"({"id":"right_down","landmark":"right_wrist","cell":[0,8,3,4]})";

INSTANTIATE_TEST_SUITE_P(
    Sessions, ExplainReason,
    ::testing::Values(
        Reason{"forbidden_region", "reach.json",
               R"({"t_ms":1920,"input":"reach","state":"waiting_for_release","leave":[)" + right_down +
                   R"(],"ended":"forbidden_region","constraint":{"id":"left_up","landmark":"left_wrist","cell":[6,-3,4,4]}})",
               ""},
        Reason{"landmark_not_seen", "reach.json",
               R"({"t_ms":1920,"input":"reach","state":"waiting_for_release","ended":"landmark_not_seen",)"
               R"("constraint":{"id":"right_up","landmark":"right_wrist","cell":[0,-3,3,4]}})",
               ""},
        Reason{"time_limit", "reach.json",
               R"({"t_ms":2520,"input":"reach","state":"waiting_for_release","leave":[)" + right_down +
                   R"(],"ended":"time_limit","max_duration_ms":1500})",
               ""},
        Reason{"fingers", "pointing.json",
               R"({"t_ms":2040,"input":"point_up","state":"waiting_for_release","leave":[)" + right_down +
                   R"(],"fingers":{"hand":"right","finger":"index","pose":"extended","seen":false},"ended":"fingers"})",
               ""},
        Reason{"tracking_lost", "reach.json",
               R"({"t_ms":2000,"input":"reach","state":"waiting_for_release","leave":[)" + right_down +
                   R"(],"ended":"tracking_lost"})",
               ""},
        Reason{"frame_gap", "reach.json",
               R"({"t_ms":2500,"input":"reach","state":"waiting_for_release","leave":[)" + right_down +
                   R"(],"ended":"frame_gap"})",
               ""},
        Reason{"cooldown", "reach.json", R"({"t_ms":1960,"input":"reach","state":"cooldown","until_ms":2220})",
               R"({"t_ms":2240,"event")"},
        // Real jumping jacks at 10 frames a second: from the end pose straight back into the first step, so
        // the input is never released and the next raise only releases it.
        Reason{"jumping_jack_fast_return", "jumping_jack.json",
               R"({"t_ms":2100,"input":"jumping_jack","state":"waiting_for_release","leave":[{"id":"left_down",)",
               R"({"t_ms":2500,"event")"},
        Reason{"no_body", "reach.json", R"({"t_ms":400,"tracking":"no_body","advice":"step into the picture"})", ""},
        Reason{"too_far", "reach.json",
               R"({"t_ms":0,"tracking":"too_far","advice":"come closer","shoulder_width":0.07,"needed":0.08})", ""},
        Reason{"not_facing", "reach.json", R"({"t_ms":0,"tracking":"not_facing","advice":"face the camera"})", ""},
        Reason{"moving", "reach.json",
               R"({"t_ms":120,"tracking":"moving","advice":"stand still"})", ""}),
    [](const ::testing::TestParamInfo<Reason>& p) { return p.param.name; });

// A movement made while the library still measures the user: the advice at once, and a line for each
// movement once calibration has finished; none for a person standing still in an input's first step.
struct Missed {
    std::string name;
    std::string config;   // from the source tree
    std::string session;  // a .motion script (synthesised) or a session, from the source tree
    std::string options;
    std::vector<std::string> lines;  // every line that must appear; none: no line may say "not_counted"
};

class ExplainNotCounted : public ::testing::TestWithParam<Missed> {};

TEST_P(ExplainNotCounted, NamesTheMovementMadeBeforeCalibration) {
    const Missed& c = GetParam();
    std::string session = source_path(c.session);
    if (c.session.ends_with(".motion")) {
        const std::string made = scratch + "_missed_" + c.name + ".jsonl";
        const RunResult synth = run_orv("synth " + session + " -o " + made);
        ASSERT_EQ(synth.status, 0) << synth.err;
        session = made;
    }
    const RunResult r = run_orv("replay --explain " + c.options + " " + source_path(c.config) + " " + session);
    if (c.session.ends_with(".motion")) std::remove(session.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    for (const std::string& expected : c.lines) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\nnot in\n" << r.out;
    }
    if (c.lines.empty()) {
        EXPECT_EQ(r.out.find("not_counted"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("not counted"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ExplainNotCounted,
    ::testing::Values(
        Missed{"RaisedTwiceWhileCalibrating", "tests/host/driver/explain/raise.json",
               "tests/host/driver/explain/not_counted.motion", "",
               {R"({"t_ms":240,"tracking":"calibrating","advice":"that raise was not counted: stand still first until calibrated"})",
                R"x({"t_ms":1000,"input":"raise","not_counted_ms":240,"why":"raise at 240 ms: not counted, calibration had not finished (calibrated at 1000 ms)"})x",
                R"x({"t_ms":1000,"input":"raise","not_counted_ms":600,"why":"raise at 600 ms: not counted, calibration had not finished (calibrated at 1000 ms)"})x",
                R"({"t_ms":1440,"event":"raise","action":"raise"})"}},
        // The first step is the rest pose: standing in it is no movement.
        Missed{"RestingInTheFirstStep", "tests/host/driver/explain/reach.json",
               "tests/host/driver/explain/rest_first_step.motion", "", {}},
        // The real squats: the first comes before she has stood still long enough to be measured.
        Missed{"RealSquats", "examples/squat/squat.json", "examples/squat/squats.jsonl", "",
               {R"({"t_ms":1600,"tracking":"moving","advice":"that squat was not counted: stand still first until calibrated"})",
                R"x({"t_ms":5200,"input":"squat","not_counted_ms":1600,"why":"squat at 1600 ms: not counted, calibration had not finished (calibrated at 5200 ms)"})x"}},
        Missed{"RealSquatsAfterALeadIn", "examples/squat/squat.json", "examples/squat/squats.jsonl", "--lead-in 2000", {}},
        // Never calibrated: told when the session ends.
        Missed{"NeverCalibrated", "tests/host/driver/explain/raise.json", "tests/host/driver/explain/never_calibrated.motion", "",
               {R"x({"t_ms":1200,"input":"raise","not_counted_ms":400,"why":"raise at 400 ms: not counted, calibration had not finished (not calibrated by the end at 1200 ms)"})x"}}),
    [](const ::testing::TestParamInfo<Missed>& p) { return p.param.name; });

// Framing: the parts the picture cuts off, named from the nose and wrists reported outside the image, and
// the advice that follows from them and the tracking state.
struct Framing {
    std::string name;
    float nose_y, left_x, left_y, right_y;  // the rest of the body inside the picture
    TrackingState state;
    std::string advice;
    std::string outside;  // describe()'s "outside", dumped; empty when absent
    std::string not_counted = "";  // the input whose movement was made while calibrating
};

class ExplainFraming : public ::testing::TestWithParam<Framing> {};

TEST_P(ExplainFraming, NamesWhatLeavesThePicture) {
    const Framing& c = GetParam();
    orv_packet packet{};
    for (orv_body_landmark& p : packet.body) p = {0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    packet.body[0].y = c.nose_y;
    packet.body[15].x = c.left_x;
    packet.body[15].y = c.left_y;
    packet.body[16].y = c.right_y;
    TrackingExplanation tracking;
    tracking.state = c.state;
    tracking.outside = parts_outside(packet);
    tracking.not_counted = c.not_counted;
    EXPECT_EQ(framing_advice(tracking), c.advice);
    const nlohmann::ordered_json described = describe(tracking);
    EXPECT_EQ(described.contains("outside") ? described["outside"].dump() : "", c.outside);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ExplainFraming,
    ::testing::Values(
        Framing{"AllInside", 0.1f, 0.5f, 0.9f, 1.0f, TrackingState::tracking, "", ""},
        Framing{"HandsAboveTheTop", 0.1f, 0.5f, -0.02f, -0.1f, TrackingState::tracking,
                "step back: the hands leave the picture", R"(["left_hand","right_hand"])"},
        Framing{"RightHandBelow", 0.1f, 0.5f, 0.9f, 1.2f, TrackingState::calibrating,
                "step back: the right hand leaves the picture", R"(["right_hand"])"},
        Framing{"LeftHandBeside", 0.1f, 1.05f, 0.5f, 0.5f, TrackingState::tracking,
                "step back: the left hand leaves the picture", R"(["left_hand"])"},
        Framing{"HeadAndHand", -0.01f, -0.3f, 0.5f, 0.5f, TrackingState::too_far,
                "step back: the head and the left hand leave the picture", R"(["head","left_hand"])"},
        Framing{"HeadAlone", -0.01f, 0.5f, 0.5f, 0.5f, TrackingState::tracking,
                "step back: the head leaves the picture", R"(["head"])"},
        // Without a person in the picture nothing is cut off: first step into it.
        Framing{"NoBody", -0.01f, 0.5f, -0.2f, 0.5f, TrackingState::no_body, "step into the picture", ""},
        Framing{"CalibratingInside", 0.1f, 0.5f, 0.5f, 0.5f, TrackingState::calibrating, "stand still", ""},
        // A movement made while calibrating: said while still calibrating, unless a part is cut off.
        Framing{"NotCounted", 0.1f, 0.5f, 0.5f, 0.5f, TrackingState::moving,
                "that squat was not counted: stand still first until calibrated", "", "squat"},
        Framing{"NotCountedAndCutOff", 0.1f, 0.5f, 0.5f, 1.2f, TrackingState::calibrating,
                "step back: the right hand leaves the picture", R"(["right_hand"])", "squat"},
        Framing{"NotCountedButTooFar", 0.1f, 0.5f, 0.5f, 0.5f, TrackingState::too_far, "come closer", "", "squat"}),
    [](const ::testing::TestParamInfo<Framing>& p) { return p.param.name; });

struct Drawn {
    std::string name;    // motion script, as above
    std::string config;
    std::string mark;    // what the timeline must hold
};

class ExplainTimeline : public ::testing::TestWithParam<Drawn> {};

// The timeline states the reason in words where the attempt ended, and draws the spans in which a movement
// starts nothing.
TEST_P(ExplainTimeline, StatesTheReason) {
    const Drawn& c = GetParam();
    const std::string session = scratch + "_drawn_" + c.name + ".jsonl";
    const std::string picture = scratch + "_drawn_" + c.name + ".svg";
    ASSERT_EQ(run_orv("synth " + source_path("tests/host/driver/explain/" + c.name + ".motion") + " -o " + session).status, 0);
    const RunResult r =
        run_orv("replay -q " + source_path("tests/host/driver/explain/" + c.config) + " " + session + " --timeline " + picture);
    const std::string svg = slurp(picture);
    std::remove(session.c_str());
    std::remove(picture.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(svg.find(c.mark), std::string::npos) << c.mark;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ExplainTimeline,
    ::testing::Values(
        Drawn{"forbidden_region", "reach.json",
              R"(<g class="attempt-end" data-reason="forbidden region left_wrist [6,-3,4,4]" data-t-ms="1920">)"},
        Drawn{"landmark_not_seen", "reach.json", R"(data-reason="landmark not seen right_wrist [0,-3,3,4]")"},
        Drawn{"time_limit", "reach.json", R"(data-reason="time limit 1500 ms")"},
        Drawn{"fingers", "pointing.json", R"(data-reason="fingers")"},
        Drawn{"tracking_lost", "reach.json", R"(data-reason="tracking lost")"},
        Drawn{"frame_gap", "reach.json", R"(data-reason="frame gap")"},
        Drawn{"cooldown", "reach.json", R"(class="cooldown-span" data-from-ms="1960" data-to-ms="2240")"},
        Drawn{"jumping_jack_fast_return", "jumping_jack.json",
              "<title>waiting for release: leave left_wrist [6,8,4,4] +1: 2100 to 2500 ms</title>"},
        Drawn{"fingers", "pointing.json", R"(class="hand-span" data-gesture="fist")"},
        Drawn{"too_far", "reach.json", R"(data-reason="too_far")"}),
    [](const ::testing::TestParamInfo<Drawn>& p) { return p.param.name + std::to_string(p.index); });

// A person too far away reads a shoulder width below the one needed, never one that rounds up to it.
TEST(Explain, TooFarShoulderWidthStaysBelowTheNeededOne) {
    for (const auto& [width, shown] : {std::pair{0.0796f, 0.079}, std::pair{0.07f, 0.07}, std::pair{0.0799f, 0.079}}) {
        TrackingExplanation tracking;
        tracking.state = TrackingState::too_far;
        tracking.shoulder_width = width;
        const nlohmann::ordered_json described = describe(tracking);
        EXPECT_EQ(described["shoulder_width"].get<double>(), shown) << width;
        EXPECT_EQ(described["needed"].get<double>(), 0.08) << width;
    }
}

// An ordered step names the region reached before its turn: the example's reversed uppercut.
TEST(Explain, OrderBroken) {
    const RunResult r = run_orv("replay -q --explain " + source_path("examples/lane/uppercut.json") + " " +
                                source_path("examples/lane/reversed.jsonl"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"({"t_ms":2433,"input":"uppercut","state":"step","step":1,"of":1,"step_id":"swing","waiting_on":[)"
                         R"({"id":"low","landmark":"right_wrist","cell":[0,5,3,3]},)"
                         R"({"id":"high","landmark":"right_wrist","cell":[0,-2,3,3]}],)"
                         R"("out_of_order":{"id":"high","landmark":"right_wrist","cell":[0,-2,3,3]}})"),
              std::string::npos)
        << r.out;
}

// Before the first frame is measured the person is told to stand still, and each input says it waits for
// the calibration; an input waiting for its first step names the regions.
TEST(Explain, StartsWithCalibrationAndWaitingInputs) {
    const std::string session = scratch + "_start.jsonl";
    ASSERT_EQ(run_orv("synth " + source_path("tests/host/driver/explain/time_limit.motion") + " -o " + session).status, 0);
    const RunResult r = run_orv("replay --explain " + source_path("tests/host/driver/explain/reach.json") + " " + session);
    std::remove(session.c_str());
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], R"({"t_ms":0,"tracking":"calibrating","advice":"stand still"})");
    EXPECT_EQ(lines[1], R"({"t_ms":0,"input":"reach","state":"calibrating"})");
    EXPECT_EQ(lines[2], R"({"t_ms":1000,"tracking":"tracking"})");
    EXPECT_EQ(lines[3], R"({"t_ms":1000,"input":"reach","state":"step","step":2,"of":2,"step_id":"up","waiting_on":[)"
                        R"({"id":"right_up","landmark":"right_wrist","cell":[0,-3,3,4]}]})");
}

// What the person is told to do, in words without cells, and the region it is about with the landmark
// where it is: a fixture's user calibrated, then one wrist put somewhere and held for a while. The reach
// fixture takes the right wrist from the hip box [0,8,3,4] up to [0,-3,3,4]; the swipe example, mirrored,
// takes the left wrist across the chest from [7,4,2,4] to [-1,4,3,4], its right-hand regions flipped.
struct Told {
    std::string name;
    std::string config;
    std::string landmark;
    float x, y;             // the landmark's grid position; NaN hides it
    std::int64_t held_ms;   // how long it stays there
    std::string words;
    Cell cell;              // the region waited on, in the body's own grid
    bool seen;
};

class ExplainWords : public ::testing::TestWithParam<Told> {};

TEST_P(ExplainWords, SayWhatToDoWhereThePersonStands) {
    const Told& c = GetParam();
    const std::string path = source_path(c.config);
    Driver driver(path, configuration_text(path));
    scene::Scene scene;
    scene.calibrate([&](const scene::Scene& s) { driver.feed(s.packet()); });
    const std::int32_t landmark = landmark_index(c.landmark);
    if (std::isnan(c.x)) {
        scene.hide(landmark);
    } else {
        scene.place(landmark, c.x, c.y);
    }
    scene.advance();
    scene.hold(c.held_ms, 1, [&](const scene::Scene& s) { driver.feed(s.packet()); });
    const FrameReport& report = driver.last();
    ASSERT_EQ(report.explanations.size(), 1u);
    const std::vector<WaitedRegion> regions = waited_regions(driver.engine(), 0, report.explanations[0], *report.frame);
    EXPECT_EQ(plain_words(driver.engine(), 0, report.explanations[0], regions), c.words);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].landmark, landmark);
    EXPECT_EQ(regions[0].cell, c.cell);
    EXPECT_EQ(regions[0].seen, c.seen);
    if (c.seen) {
        // Where the picture shows the landmark: the scene's own image point of it.
        const Vec2 at = scene.normalised_of({c.x, c.y});
        EXPECT_NEAR(regions[0].image.x, at.x, 1e-4);
        EXPECT_NEAR(regions[0].image.y, at.y, 1e-4);
        EXPECT_NEAR(regions[0].grid.x, c.x, 1e-3);
        EXPECT_NEAR(regions[0].grid.y, c.y, 1e-3);
    }
}

const std::string reach = "tests/host/driver/explain/reach.json";
const Cell reach_up{0, -3, 3, 4};

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ExplainWords,
    ::testing::Values(
        // At the hip, the first step done: up, straight.
        Told{"AtTheHip", reach, "right_wrist", 1.4f, 10.0f, 100, "step 2 of 2: raise your right wrist 9 cells into the box", reach_up, true},
        // Beside the box, at its height: toward the person's own right (lower grid x).
        Told{"Beside", reach, "right_wrist", 5.5f, 0.0f, 100, "step 2 of 2: move your right wrist 3 cells to your right into the box", reach_up, true},
        Told{"BelowAndBeside", reach, "right_wrist", 4.5f, 5.0f, 100,
             "step 2 of 2: move your right wrist up 4 cells and 2 cells to your right into the box", reach_up, true},
        // Out of sight, which ends the attempt: first it must be seen again.
        Told{"Hidden", reach, "right_wrist", NAN, NAN, 100, "to start: show your right wrist to the camera", Cell{0, 8, 3, 4}, false},
        // Too long at the hip: the attempt ends, and the start box must be left first.
        Told{"TooSlow", reach, "right_wrist", 1.4f, 10.0f, 1700,
             "to go again: move your right wrist out of the box (last try: too slow, over 1.5 s)", Cell{0, 8, 3, 4}, true},
        // The mirrored side: the left wrist in the flipped start box, the flipped finish box on its right.
        Told{"Mirrored", "examples/swipe/swipe.json", "left_wrist", 7.5f, 5.0f, 100,
             "step 2 of 2: move your left wrist 6 cells to your right into the box", Cell{-1, 4, 3, 4}, true}),
    [](const ::testing::TestParamInfo<Told>& p) { return p.param.name; });

}  // namespace
}  // namespace orv::host::test
