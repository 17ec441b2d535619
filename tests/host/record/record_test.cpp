#include "host/record/record.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "config/configuration.hpp"
#include "host/replay/replay.hpp"
#include "host/session/synth.hpp"
#include "host/session/scene.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

Session session_of(const std::vector<orv_packet>& packets) {
    Session session;
    for (const orv_packet& p : packets) session.frames.push_back({p, 0});
    return session;
}

TEST(Record, RecordedConfigurationFiresOnItsOwnSession) {
    const Session session = load_session(source_path("examples/wave/wave.jsonl"));
    const RecordResult result = record(session, {"right_wrist", "right_elbow"}, "my_wave");
    ASSERT_EQ(result.configuration.inputs.size(), 1u);
    const Motion& motion = result.configuration.inputs[0];
    EXPECT_EQ(motion.id, "my_wave");
    EXPECT_EQ(motion.recordings.size(), 2u);
    EXPECT_GT(motion.steps.size(), 1u);
    EXPECT_EQ(motion.steps[0].id, "recorded_step_0");
    EXPECT_EQ(result.calibrated_ms, 1000);  // the first frame a second after the first still frame

    const std::string text = serialize_configuration(result.configuration);
    const std::vector<std::string> lines = replay("recorded", text, session, {true, 0});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"event\":\"my_wave\""), std::string::npos) << lines[0];
}

TEST(Record, SessionThatNeverCalibratesIsRefused) {
    scene::Scene scene;
    Session session;
    for (int k = 0; k < 20; ++k) {  // 660 ms: too short to calibrate
        session.frames.push_back({scene.packet(), static_cast<std::size_t>(k + 1)});
        scene.advance();
    }
    try {
        record(session, {"nose"}, "n");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "the session never calibrates: the user must stand still for at least 1000 ms and 10 frames");
    }
}

TEST(Record, CommandPrintsAConfigurationThatReplayAccepts) {
    const RunResult r = run_orv("record " + source_path("examples/lane/uppercut.jsonl") + " --landmarks right_wrist --id up");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = "/tmp/orv_record_" + std::to_string(::getpid()) + ".json";
    std::ofstream(path) << r.out;
    const RunResult replayed = run_orv("replay --quiet " + path + " " + source_path("examples/lane/uppercut.jsonl"));
    std::remove(path.c_str());
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_NE(replayed.out.find("\"event\":\"up\""), std::string::npos) << replayed.out;
}


// The real squats at 5 fps: only a one-step input can fire there, so the recording must come down to its
// key pose, the bottom of the squat.
struct SquatRecipe {
    std::string name;
    std::string options;
    std::vector<int> fires_at;  // examples/squat/README.md says so
};

void PrintTo(const SquatRecipe& recipe, std::ostream* out) { *out << recipe.options; }

class RecordedSquat : public ::testing::TestWithParam<SquatRecipe> {};

// --key names the key the recorded input presses; an unknown name is refused before anything is read.
TEST(Record, KeyByName) {
    const std::string args = "record " + source_path("examples/lane/uppercut.jsonl") + " --landmarks right_wrist --id up";
    const RunResult r = run_orv(args + " --key page_up");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"keyboard\": [\n                {\n                    \"keys\": [\n                        33\n"),
              std::string::npos)
        << r.out;
    const RunResult unknown = run_orv(args + " --key pgup");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "orv: --key: unknown key \"pgup\" (orv keys lists them)\n");
}

TEST_P(RecordedSquat, FiresOnEachRealSquatAndNotOnANod) {
    const std::string squats = source_path("examples/squat/squats.jsonl");
    const RunResult r =
        run_orv("record " + squats + " --lead-in 2000 --landmarks nose --id squat " + GetParam().options + " --strict");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Configuration configuration = parse_configuration(r.out);
    ASSERT_EQ(configuration.inputs.size(), 1u);
    EXPECT_EQ(configuration.inputs[0].steps.size(), 1u);

    const auto event = [](int t) { return "{\"t_ms\":" + std::to_string(t) + ",\"event\":\"squat\",\"action\":\"squat\"}"; };
    std::vector<std::string> expected;
    for (int t : GetParam().fires_at) expected.push_back(event(t));
    EXPECT_EQ(replay("recorded", r.out, load_session(squats), {true, 2000}), expected);
    EXPECT_EQ(replay("recorded", r.out, load_session(source_path("examples/squat/nod.jsonl")), {true, 0}),
              std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Recipes, RecordedSquat,
                         ::testing::Values(SquatRecipe{"MergedKeyPose", "--tolerance 2 --merge", {1600, 6200, 11200}},
                                           SquatRecipe{"FarthestPose", "--tolerance 1 --keep 1", {1600, 6400, 11400}}),
                         [](const ::testing::TestParamInfo<SquatRecipe>& p) { return p.param.name; });

TEST(Record, WarnsWhenTheRecordingDoesNotFireOnItsSession) {
    // The exact recording of the real squats has dozens of steps; at 5 fps it can never complete.
    const std::string args =
        "record " + source_path("examples/squat/squats.jsonl") + " --lead-in 2000 --landmarks nose --id squat --raw";
    const RunResult plain = run_orv(args);
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.err.find("orv: warning: the recorded input does not fire on "), std::string::npos) << plain.err;
    EXPECT_GT(parse_configuration(plain.out).inputs.at(0).steps.size(), 20u);

    const RunResult strict = run_orv(args + " --strict");
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err.rfind("orv: the recorded input does not fire on ", 0), 0u) << strict.err;
}

TEST(Record, TimingLimitsTheInputToTheRecordedDurationWithAMargin) {
    const Session session = load_session(source_path("examples/wave/wave.jsonl"));
    RecordSettings settings;
    settings.generalisation.timing = true;
    const RecordResult result = record(session, {"right_wrist"}, "w", settings);
    const Motion& motion = result.configuration.inputs.at(0);
    EXPECT_EQ(motion.steps.size(), result.recorded_steps);
    EXPECT_GT(motion.max_duration_ms, 1000);  // the wave takes well over a second from its first cell
    EXPECT_LT(motion.max_duration_ms, 10000);
    const std::vector<std::string> lines =
        replay("recorded", serialize_configuration(result.configuration), session, {true, 0});
    EXPECT_EQ(lines.size(), 1u);
}

TEST(Record, TimingRefusesTheSameMotionMadeMuchSlower) {
    Script script = load_script(source_path("examples/wave/wave.motion"));
    const Session session = session_of(synthesise(script));
    for (Keyframe& k : script.keyframes) k.at_ms *= 3;
    if (script.end_ms) *script.end_ms *= 3;
    const Session slow = session_of(synthesise(script));

    RecordSettings settings;
    const std::string untimed = serialize_configuration(record(session, {"right_wrist"}, "w", settings).configuration);
    settings.generalisation.timing = true;
    const std::string timed = serialize_configuration(record(session, {"right_wrist"}, "w", settings).configuration);
    EXPECT_EQ(replay("untimed", untimed, slow, {true, 0}).size(), 1u);  // the same path, three times as long
    EXPECT_EQ(replay("timed", timed, session, {true, 0}).size(), 1u);
    EXPECT_EQ(replay("timed", timed, slow, {true, 0}).size(), 0u);
}

TEST(Record, LongRecordingsCanBeReducedToFitAnInput) {
    // Forty swings of the right wrist across four cells: far more than 64 changes of cell.
    std::string text = "fps 30\nlead_in 1500\nat 0\nright_wrist 0 0\n";
    for (int k = 1; k <= 40; ++k) text += "at " + std::to_string(k * 200) + "\nright_wrist " + (k % 2 ? "3.5" : "0") + " 0\n";
    std::istringstream in(text);
    const Session session = session_of(synthesise(parse_script(in, "swings")));

    try {
        record(session, {"right_wrist"}, "s");
        FAIL() << "an exact recording of over 64 steps was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("steps, more than the 64 an input holds"), std::string::npos) << e.what();
    }
    RecordSettings settings;
    settings.generalisation = {.tolerance = 1, .merge = true};
    const RecordResult result = record(session, {"right_wrist"}, "s", settings);
    EXPECT_GT(result.recorded_steps, 64u);
    const Motion& motion = result.configuration.inputs.at(0);
    EXPECT_LE(motion.steps.size(), 64u);
    ASSERT_EQ(motion.recordings.size(), 1u);
    EXPECT_EQ(motion.recordings[0].points.size(), result.samples);  // every sample, not one piece's
}

Session scripted(const std::string& text) {
    std::istringstream in(text);
    return session_of(synthesise(parse_script(in, "script")));
}

// The right hand raised above the head from motion time 400 ms, held there for `hold_ms` and lowered again.
std::string raise(int rise_ms, int hold_ms, const std::string& wrist) {
    const int up = 400 + rise_ms;
    return "fps 30\nat 400\nright_wrist 1.4 10\nright_elbow 1.6 7\nat " + std::to_string(up) + "\nright_wrist " +
           wrist + "\nright_elbow 2.5 1\nat " + std::to_string(up + hold_ms) + "\nright_wrist " + wrist +
           "\nat " + std::to_string(up + hold_ms + rise_ms) + "\nright_wrist 1.4 10\nright_elbow 1.6 7\nend " +
           std::to_string(up + hold_ms + 2 * rise_ms + 500) + "\n";
}

std::size_t events_of(const Configuration& configuration, const Session& session) {
    return replay("recorded", serialize_configuration(configuration), session, {true, 0}).size();
}

// A held raise comes out as the raised pose, a region around where the hand was, held for half as long as it
// was held: it fires on a quicker raise that ends a cell lower and further out, and not on a short one.
TEST(Record, HeldRaiseBecomesAHeldRegion) {
    RecordSettings settings;
    settings.generalisation.regions = true;
    const Session held = scripted(raise(400, 1000, "3.5 -2.5"));
    const RecordResult result = record(held, {"right_wrist"}, "raise", settings);
    EXPECT_FALSE(result.kept_exact_steps);
    EXPECT_GT(result.recorded_steps, 10u);  // a step per cell on the way up and down
    const Motion& motion = result.configuration.inputs.at(0);
    ASSERT_EQ(motion.steps.size(), 1u);
    EXPECT_EQ(motion.steps[0].mode, StepMode::simultaneous);  // leaving the region starts the hold again
    EXPECT_EQ(motion.steps[0].hold_ms, 500);
    EXPECT_EQ(motion.steps[0].constraints.at(0).cell, (Cell{2, -4, 3, 3}));

    EXPECT_EQ(events_of(result.configuration, held), 1u);
    EXPECT_EQ(events_of(result.configuration, scripted(raise(200, 700, "2.5 -1.5"))), 1u);
    EXPECT_EQ(events_of(result.configuration, scripted(raise(200, 300, "3.5 -2.5"))), 0u);

    // Timed, the limit leaves room for the hold.
    settings.generalisation.timing = true;
    const RecordResult timed = record(held, {"right_wrist"}, "raise", settings);
    EXPECT_FALSE(timed.kept_exact_steps);
    EXPECT_EQ(timed.configuration.inputs.at(0).max_duration_ms, 750);
}

// Poses where the movement turns back are kept in order, after the pose halfway on the way to the first of
// them; another pose passed on the way is not kept, nor the way back to where the recording started.
TEST(Record, RegionsAtEachTurn) {
    RecordSettings settings;
    settings.generalisation.regions = true;
    const Session session = scripted(
        "fps 30\nat 0\nright_wrist 1.4 10\nat 400\nright_wrist 1.5 1.5\nat 800\nright_wrist 5.5 1.5\n"
        "at 1200\nright_wrist 1.4 10\nend 1600\n");
    const RecordResult result = record(session, {"right_wrist"}, "r", settings);
    const Motion& motion = result.configuration.inputs.at(0);
    ASSERT_EQ(motion.steps.size(), 3u);
    EXPECT_EQ(motion.steps[0].constraints.at(0).cell, (Cell{0, 4, 3, 3}));  // from row 9 up to row 1
    EXPECT_EQ(motion.steps[1].constraints.at(0).cell, (Cell{0, 0, 3, 3}));
    EXPECT_EQ(motion.steps[2].constraints.at(0).cell, (Cell{4, 0, 3, 3}));
    EXPECT_EQ(motion.steps[2].hold_ms, 0);  // never held
    EXPECT_EQ(motion.steps[2].id, "recorded_step_2");
    EXPECT_EQ(motion.steps[2].constraints[0].id, "recorded_step_2_0");
    EXPECT_EQ(events_of(result.configuration, session), 1u);
}

// A movement that is not held keeps the way it set off: the uppercut, straight up from the hip past the head,
// keeps the region halfway up before the top one. That still fires on an uppercut made quicker, further out
// and ending lower, which takes the same way up.
TEST(Record, KeepsTheWayToTheFirstPose) {
    RecordSettings settings;
    settings.generalisation.regions = true;
    const RecordResult result =
        record(load_session(source_path("examples/lane/uppercut.jsonl")), {"right_wrist"}, "up", settings);
    EXPECT_FALSE(result.kept_exact_steps);
    const Motion& motion = result.configuration.inputs.at(0);
    ASSERT_EQ(motion.steps.size(), 2u);
    EXPECT_EQ(motion.steps[0].constraints.at(0).cell, (Cell{0, 3, 3, 3}));  // from row 9 up to row -1
    EXPECT_EQ(motion.steps[1].constraints.at(0).cell, (Cell{0, -2, 3, 3}));
    EXPECT_EQ(motion.steps[1].hold_ms, 0);
    EXPECT_EQ(events_of(result.configuration,
                        scripted("fps 30\nat 0\nright_wrist 1.4 10\nat 300\nright_wrist 2 6.5\nright_elbow 1.5 7.5\n"
                                 "at 550\nright_wrist 2.5 -1.5\nright_elbow 1.5 3\nat 900\nright_wrist 1.4 10\n"
                                 "right_elbow 1.6 7\nend 1400\n")),
              1u);
}

// The examples recorded as the command records them by default: each recording keeps its key poses (no note
// that it fell back to the exact steps), fires on the session it was made from and not on the example's
// look-alike. The uppercut and the swipe go through the same regions as their look-alikes in the other order;
// the wave's look-alike raises the hand and stops; the held hands up is held too briefly.
struct RecordedExample {
    std::string name;
    std::string session;
    std::string landmarks;
    std::string look_alike;
};

void PrintTo(const RecordedExample& example, std::ostream* out) { *out << example.session; }

class RecordedExamples : public ::testing::TestWithParam<RecordedExample> {};

TEST_P(RecordedExamples, FireOnTheirSessionAndNotOnTheLookAlike) {
    const std::string session = source_path("examples/" + GetParam().session);
    const RunResult r = run_orv("record " + session + " --landmarks " + GetParam().landmarks + " --id rec --strict");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Configuration configuration = parse_configuration(r.out);
    EXPECT_EQ(events_of(configuration, load_session(session)), 1u);
    EXPECT_EQ(events_of(configuration, load_session(source_path("examples/" + GetParam().look_alike))), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RecordedExamples,
    ::testing::Values(RecordedExample{"Uppercut", "lane/uppercut.jsonl", "right_wrist", "lane/reversed.jsonl"},
                      RecordedExample{"Swipe", "swipe/right_hand.jsonl", "right_wrist", "swipe/backhand.jsonl"},
                      RecordedExample{"Wave", "wave/wave.jsonl", "right_wrist", "wave/raise.jsonl"},
                      RecordedExample{"HandsUp", "hands_up/hands_up.jsonl", "left_wrist,right_wrist",
                                      "hands_up/too_short.jsonl"}),
    [](const ::testing::TestParamInfo<RecordedExample>& p) { return p.param.name; });

// When the regions would not fire on the session they were recorded from, the exact steps are kept. Here the
// tracker stops for 250 ms while the hand is held up: the attempt running then is given up, and the hand
// never leaves the region to try again, while the exact steps complete as the hand arrives.
TEST(Record, KeepsTheExactStepsWhereRegionsDoNotFire) {
    Session session = scripted("fps 30\nat 400\nright_wrist 1.4 10\nright_elbow 1.6 7\nat 800\nright_wrist 3.5 -2.5\n"
                               "right_elbow 2.5 1\nend 1800\n");
    std::erase_if(session.frames, [](const SessionFrame& f) {
        return f.packet.timestamp_ms > 1500 + 1000 && f.packet.timestamp_ms < 1500 + 1250;
    });
    RecordSettings settings;
    settings.generalisation.regions = true;
    const RecordResult result = record(session, {"right_wrist"}, "raise", settings);
    EXPECT_TRUE(result.kept_exact_steps);
    EXPECT_EQ(result.configuration.inputs.at(0).steps.size(), result.recorded_steps);
    EXPECT_EQ(events_of(result.configuration, session), 1u);
}

// Recorded points are written to a hundredth of a cell; everything else is the document as the library writes it.
TEST(Record, DocumentRoundsRecordedPoints) {
    const RecordResult result = record(load_session(source_path("examples/wave/wave.jsonl")), {"right_wrist"}, "w");
    const std::string text = recorded_document(result.configuration);
    const Configuration back = parse_configuration(text);
    const Motion& recorded = result.configuration.inputs.at(0);
    const Motion& read = back.inputs.at(0);
    ASSERT_EQ(read.recordings.at(0).points.size(), recorded.recordings.at(0).points.size());
    for (std::size_t i = 0; i < read.recordings[0].points.size(); ++i) {
        EXPECT_NEAR(read.recordings[0].points[i].first, recorded.recordings[0].points[i].first, 0.005);
        EXPECT_NEAR(read.recordings[0].points[i].second, recorded.recordings[0].points[i].second, 0.005);
    }
    const std::size_t from = text.find("\"recordings\"");
    ASSERT_NE(from, std::string::npos);
    const std::string points = text.substr(from, text.find(']', text.find("\"points\"", from)) - from);
    EXPECT_NE(points.find('.'), std::string::npos);
    // No number with more than two decimals.
    for (std::size_t dot = points.find('.'); dot != std::string::npos; dot = points.find('.', dot + 1)) {
        std::size_t digits = 0;
        while (std::isdigit(static_cast<unsigned char>(points[dot + 1 + digits]))) ++digits;
        EXPECT_LE(digits, 2u) << points.substr(dot - 3, 12);
    }

    Configuration without = result.configuration;
    without.inputs[0].recordings.clear();
    EXPECT_EQ(recorded_document(without), serialize_configuration(without));
}

TEST(Record, LeadInCalibratesBeforeTheSessionStarts) {
    const Session session = load_session(source_path("examples/squat/squats.jsonl"));
    EXPECT_EQ(record(session, {"nose"}, "n").calibrated_ms, 5200);
    RecordSettings settings;
    settings.lead_in_ms = 2000;
    EXPECT_LT(record(session, {"nose"}, "n", settings).calibrated_ms, 0);
}

}  // namespace
}  // namespace orv::host::test
