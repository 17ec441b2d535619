/*
 * Checks that a configuration derived from a session by record recognises the movement it came
 * from. The first test does the round trip through the library, the last one through orv record
 * and orv replay with a file in between, and the middle one expects a session that is too short to
 * be refused.
 */
#include "record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/configuration.hpp"
#include "replay.hpp"
#include "support/scene.hpp"
#include "tool_run.hpp"

namespace orv::tools::test {
namespace {

TEST(Record, RecordedConfigurationFiresOnItsOwnSession) {
    const Session session = load_session(source_path("examples/wave/wave.jsonl"));
    const RecordResult result = record(session, {"right_wrist", "right_elbow"}, "my_wave");
    ASSERT_EQ(result.configuration.inputs.size(), 1u);
    const Motion& motion = result.configuration.inputs[0];
    EXPECT_EQ(motion.id, "my_wave");
    // One recording for each of the two landmarks asked for.
    EXPECT_EQ(motion.recordings.size(), 2u);
    EXPECT_GT(motion.steps.size(), 1u);
    EXPECT_EQ(motion.steps[0].id, "recorded_step_0");
    EXPECT_EQ(result.calibrated_ms, 1000);  // the first frame a second after the first still frame

    // replay takes configuration text, so the result also has to survive being written out and
    // parsed again.
    const std::string text = serialize_configuration(result.configuration);
    const std::vector<std::string> lines = replay("recorded", text, session, {true, 0});
    // Exactly one line in quiet mode: the movement fires once and nothing else is reported.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"event\":\"my_wave\""), std::string::npos) << lines[0];
}

TEST(Record, SessionThatNeverCalibratesIsRefused) {
    scene::Scene scene;
    Session session;
    // Twenty frames meet the 10-frame part of the rule, so only the duration is too short.
    for (int k = 0; k < 20; ++k) {  // 660 ms: too short to calibrate
        // The packet is taken before the scene advances, so the first frame shows its starting
        // state.
        session.frames.push_back({scene.packet(), static_cast<std::size_t>(k + 1)});
        scene.advance();
    }
    try {
        record(session, {"nose"}, "n");
        FAIL();
    } catch (const std::runtime_error& e) {
        // Compares the characters of the message, not the pointers.
        EXPECT_STREQ(e.what(),
                     "the session never calibrates: the user must stand still for at least 1000 ms and 10 frames");
    }
}

TEST(Record, CommandPrintsAConfigurationThatReplayAccepts) {
    const RunResult r = run_orv("record " + source_path("examples/lane/uppercut.jsonl") + " --landmarks right_wrist --id up");
    // Stops here if recording failed; otherwise replay would be given an unusable file and its
    // error would hide the real one.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = "/tmp/orv_record_" + std::to_string(::getpid()) + ".json";
    std::ofstream(path) << r.out;
    const RunResult replayed = run_orv("replay --quiet " + path + " " + source_path("examples/lane/uppercut.jsonl"));
    // The output is already held in replayed, so the file can go before the checks and is removed
    // even when they fail.
    std::remove(path.c_str());
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_NE(replayed.out.find("\"event\":\"up\""), std::string::npos) << replayed.out;
}

}  // namespace
}  // namespace orv::tools::test
