// The driver reads the library's tracker directly; a host of the C interface feeds the same tracker through
// orv_update. Every example session, with and without a calibration lead-in, must look the same both ways:
// events, activity, body and hand points, frame by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/driver/driver.hpp"
#include "host/session/lead_in.hpp"
#include "host/session/session.hpp"
#include "orv.h"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

struct Example {
    std::string config;
    std::string session;
};

std::vector<Example> every_example() {
    std::vector<Example> examples;
    for (const auto& dir : std::filesystem::directory_iterator(source_path("examples"))) {
        if (!dir.is_directory()) continue;
        std::vector<std::string> configs;
        std::vector<std::string> sessions;
        for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
            if (file.path().extension() == ".json") configs.push_back(file.path().string());
            if (file.path().extension() == ".jsonl") sessions.push_back(file.path().string());
        }
        for (const std::string& config : configs) {
            for (const std::string& session : sessions) examples.push_back({config, session});
        }
    }
    return examples;
}

struct CTracker {
    void operator()(orv_tracker* tracker) const noexcept { orv_destroy(tracker); }
};

// Feeds the packets both ways and compares; returns how many events there were.
std::size_t compare(const Example& example, const std::vector<orv_packet>& packets) {
    const std::string text = slurp(example.config);
    Driver driver(example.config, text);
    const std::unique_ptr<orv_tracker, CTracker> c(orv_create(text.c_str()));
    EXPECT_NE(c, nullptr) << orv_last_error();
    if (!c) return 0;
    const std::size_t inputs = driver.configuration().inputs.size();
    std::size_t events = 0;
    for (std::size_t f = 0; f < packets.size(); ++f) {
        const orv_packet& packet = packets[f];
        const FrameReport& report = driver.feed(packet);
        const int count = orv_update(c.get(), &packet);
        SCOPED_TRACE("frame " + std::to_string(f) + " at " + std::to_string(packet.timestamp_ms) + " ms");
        if (count != static_cast<int>(report.events.size())) {
            ADD_FAILURE() << "the C interface counts " << count << " events, the driver " << report.events.size();
            return events;
        }
        for (std::size_t e = 0; e < report.events.size(); ++e) {
            EXPECT_EQ(orv_event_id(c.get(), static_cast<unsigned>(e)), report.events[e].id);
            EXPECT_EQ(orv_event_action(c.get(), static_cast<unsigned>(e)), report.events[e].action);
        }
        events += report.events.size();
        for (std::size_t i = 0; i < inputs; ++i) {
            EXPECT_EQ(orv_active(c.get(), static_cast<unsigned>(i)) == 1, report.inputs[i].active) << "input " << i;
        }
        for (unsigned space = 0; space < 3; ++space) {
            for (unsigned point = 0; point < 34; ++point) {
                float a[4] = {};
                float b[4] = {};
                const bool seen = driver.tracker().coordinate(point, space, a);
                EXPECT_EQ(orv_coordinate(c.get(), point, space, b) == 1, seen) << "point " << point;
                if (seen) {
                    EXPECT_EQ(std::vector<float>(a, a + 4), std::vector<float>(b, b + 4)) << "point " << point;
                }
            }
            for (unsigned side = 0; side < 2; ++side) {
                for (unsigned landmark = 0; landmark < 21; ++landmark) {
                    float a[4] = {};
                    float b[4] = {};
                    const bool seen = driver.tracker().hand_coordinate(side, landmark, space, a);
                    EXPECT_EQ(orv_hand_coordinate(c.get(), side, landmark, space, b) == 1, seen);
                    if (seen) {
                        EXPECT_EQ(std::vector<float>(a, a + 4), std::vector<float>(b, b + 4));
                    }
                }
            }
        }
        // The driver acts on gesture controls as a host does; the C host does the same.
        if ((report.controls & recalibrate_fired) != 0) {
            orv_reset(c.get(), 1);
        } else if ((report.controls & restart_fired) != 0) {
            orv_reset(c.get(), 0);
        }
    }
    return events;
}

TEST(DriverAndCInterface, SeeTheSameInEveryExampleSession) {
    const std::vector<Example> examples = every_example();
    ASSERT_GE(examples.size(), 15u);
    std::size_t events = 0;
    for (const Example& example : examples) {
        SCOPED_TRACE(example.config + " " + example.session);
        const Session session = load_session(example.session);
        for (const std::int64_t lead_in_ms : {0, 2000}) {
            events += compare(example, with_lead_in(session, lead_in_ms).packets);
        }
    }
    EXPECT_GE(events, 20u);  // the comparison covers firing inputs, not only quiet ones
}

}  // namespace
}  // namespace orv::host::test
