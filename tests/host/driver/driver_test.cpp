#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/driver/driver.hpp"
#include "host/session/session.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

struct Fed {
    std::vector<std::int64_t> event_times;
    std::vector<std::size_t> event_inputs;
    std::int64_t calibrated_at = -1;
    std::size_t furthest_step = 0;
    std::size_t ignored = 0;
};

Fed feed_all(Driver& driver, const Session& session) {
    Fed fed;
    for (const SessionFrame& frame : session.frames) {
        const FrameReport& report = driver.feed(frame.packet);
        if (!report.accepted) ++fed.ignored;
        if (report.calibrated && fed.calibrated_at < 0) fed.calibrated_at = report.t_ms;
        EXPECT_GE(report.calibration_progress, 0.0f);
        EXPECT_LE(report.calibration_progress, 1.0f);
        if (!report.calibrated) {
            EXPECT_LT(report.calibration_progress, 1.0f);
        }
        for (const InputView& view : report.inputs) fed.furthest_step = std::max(fed.furthest_step, view.step);
        for (const DriverEvent& event : report.events) {
            fed.event_times.push_back(report.t_ms);
            fed.event_inputs.push_back(event.input);
        }
    }
    return fed;
}

TEST(Driver, ReportsEventsCalibrationAndTheStepReached) {
    const std::string config = source_path("examples/wave/wave.json");
    Driver driver(config, slurp(config));
    const Fed fed = feed_all(driver, load_session(source_path("examples/wave/wave.jsonl")));
    EXPECT_EQ(fed.event_times, (std::vector<std::int64_t>{2500}));
    EXPECT_EQ(fed.event_inputs, (std::vector<std::size_t>{0}));
    EXPECT_GE(fed.calibrated_at, 1000);
    EXPECT_LT(fed.calibrated_at, 2500);
    EXPECT_EQ(fed.furthest_step, 3u);  // the wave's last step of four
    EXPECT_EQ(fed.ignored, 0u);
    EXPECT_EQ(driver.last().inputs.size(), 1u);
    EXPECT_EQ(driver.last().inputs[0].step_count, 4u);
}

TEST(Driver, AStalledInputShowsTheStepItWaitsOn) {
    // Raising the hand without waving reaches the wave's first steps but never its last.
    const std::string config = source_path("examples/wave/wave.json");
    Driver driver(config, slurp(config));
    const Fed fed = feed_all(driver, load_session(source_path("examples/wave/raise.jsonl")));
    EXPECT_TRUE(fed.event_times.empty());
    EXPECT_LT(fed.furthest_step, 3u);
}

TEST(Driver, AStalledInputStaysOnItsFirstStep) {
    const std::string config = source_path("examples/lane/uppercut.json");
    Driver driver(config, slurp(config));
    const Fed fed = feed_all(driver, load_session(source_path("examples/lane/reversed.jsonl")));
    EXPECT_TRUE(fed.event_times.empty());
    EXPECT_TRUE(driver.last().calibrated);
}

TEST(Driver, FramesWhoseSequenceDoesNotGrowAreReportedIgnored) {
    const std::string config = source_path("examples/wave/wave.json");
    Driver driver(config, slurp(config));
    Session session = load_session(source_path("examples/wave/wave.jsonl"));
    orv_packet packet = session.frames[0].packet;
    EXPECT_TRUE(driver.feed(packet).accepted);
    packet.timestamp_ms += 33;
    EXPECT_FALSE(driver.feed(packet).accepted);  // same sequence
    packet.sequence += 1;
    EXPECT_TRUE(driver.feed(packet).accepted);
    EXPECT_FALSE(driver.feed(packet).accepted);  // same time
}

TEST(Driver, ARefusedPacketThrowsTheLibraryMessageAndKeepsDriving) {
    const std::string config = source_path("examples/wave/wave.json");
    Driver driver(config, slurp(config));
    orv_packet packet{};
    packet.timestamp_ms = -1;
    EXPECT_THROW(
        try { driver.feed(packet); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid frame metadata");
            throw;
        },
        std::runtime_error);
    const Fed fed = feed_all(driver, load_session(source_path("examples/wave/wave.jsonl")));
    EXPECT_EQ(fed.event_times, (std::vector<std::int64_t>{2500}));
}

// An attempt dropped by the host says so: a restart, or a new calibration.
TEST(Driver, ExplainsAttemptsDroppedByARestartOrANewCalibration) {
    const std::string config = source_path("tests/host/driver/explain/reach.json");
    const std::string script = source_path("tests/host/driver/explain/time_limit.motion");
    const std::string session_path = "/tmp/orv_driver_dropped_" + std::to_string(::getpid()) + ".jsonl";
    ASSERT_EQ(run_orv("synth " + script + " -o " + session_path).status, 0);
    const Session session = load_session(session_path);
    std::remove(session_path.c_str());
    for (const bool recalibrate : {false, true}) {
        Driver driver(config, slurp(config));
        std::size_t k = 0;
        while (k < session.frames.size() && driver.feed(session.frames[k].packet).explanations[0].state != InputState::step) {
            ++k;
        }
        ASSERT_LT(k + 1, session.frames.size());
        driver.reset(recalibrate);
        const InputExplanation& e = driver.feed(session.frames[k + 1].packet).explanations[0];
        EXPECT_EQ(e.ended, recalibrate ? EndReason::calibration_restarted : EndReason::restarted);
        EXPECT_TRUE(e.ended_now);
        EXPECT_EQ(e.state, recalibrate ? InputState::calibrating : InputState::step);
        EXPECT_EQ(driver.last().tracking_state.state, recalibrate ? TrackingState::calibrating : TrackingState::tracking);
    }
}

TEST(Driver, ReloadSwapsTheConfigurationOrKeepsTheOldOneWithTheMessage) {
    const std::string wave = source_path("examples/wave/wave.json");
    Driver driver(wave, slurp(wave));
    EXPECT_THROW(driver.reload("{"), std::runtime_error);
    EXPECT_EQ(driver.configuration().inputs[0].id, "wave");
    driver.reload(slurp(source_path("examples/squat/squat.json")));
    EXPECT_EQ(driver.configuration().inputs[0].id, "squat");
    const Fed fed = feed_all(driver, load_session(source_path("examples/squat/crouch.jsonl")));
    EXPECT_EQ(fed.event_times, (std::vector<std::int64_t>{2067}));
}

}  // namespace
}  // namespace orv::host::test
