// Tracker lifecycle, failure reporting and configuration export, through the C interface only.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tracker_support.hpp"

namespace orv::test {
namespace {

std::string last_error() { return orv_last_error(); }

// Leaves a known message in this thread's error text.
void mark_error() {
    ASSERT_EQ(orv_create(nullptr), nullptr);
    ASSERT_EQ(last_error(), "JSON is null");
}

// A tracker that has calibrated and has just recognised the raised right wrist: one event, an active
// input and readable coordinates, so that any change to its state shows.
class LiveTracker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(tracker, nullptr) << orv_last_error();
        ASSERT_EQ(calibrate(tracker.get(), scene), 0);
        scene.place(right_wrist, raised_right_wrist);
        ASSERT_EQ(feed(tracker.get(), scene), 1);
        scene.advance();
        ASSERT_TRUE(untouched());
    }

    // The state SetUp left: the event, the activity and the frame.
    bool untouched() const {
        float out[4];
        return orv_event_count(tracker.get()) == 1 && orv_event_id(tracker.get(), 0) != nullptr &&
               std::string(orv_event_id(tracker.get(), 0)) == "raise" && orv_active(tracker.get(), 0) == 1 &&
               orv_coordinate(tracker.get(), right_wrist, 0, out) == 1;
    }

    // The cleared state: no events, no activity, no frame, no hands.
    bool cleared() const {
        float out[4];
        bool any_point = false;
        for (unsigned point = 0; point <= 33; ++point) {
            for (unsigned space = 0; space <= 2; ++space) {
                any_point = any_point || orv_coordinate(tracker.get(), point, space, out) == 1;
            }
        }
        return orv_event_count(tracker.get()) == 0 && orv_event_id(tracker.get(), 0) == nullptr &&
               orv_active(tracker.get(), 0) == 0 && !any_point &&
               orv_hand_coordinate(tracker.get(), 0, 0, 0, out) == 0;
    }

    scene::Scene scene;
    TrackerPtr tracker = create();
};

// ---- Failure table: every failing call, its message, its failure value and the state it leaves ----------

enum class After { unchanged, cleared };

struct FailureCase {
    const char* name;
    std::function<long long(orv_tracker* live)> call;  // the result, pointers mapped to 0 (null) or 1
    const char* message;
    bool message_is_prefix;
    long long failure_value;
    After after;
};

long long created(const char* json) {
    orv_tracker* tracker = orv_create(json);
    orv_destroy(tracker);
    return tracker != nullptr ? 1 : 0;
}

// One input of ten recordings of 2048 points: small as compact text, far above 1 MiB once rendered indented.
std::string oversized_export_configuration() {
    std::string points;
    for (int i = 0; i < 2048; ++i) {
        points += i == 0 ? "[1,2]" : ",[1,2]";
    }
    std::string recordings;
    for (int i = 0; i < 10; ++i) {
        recordings += (i == 0 ? "" : ",") + std::string(R"({"landmark":"nose","points":[)") + points + "]}";
    }
    return R"({"schema_version":2,"inputs":[{"id":"big","name":"Big","action":"big","recordings":[)" + recordings +
           R"(],"steps":[{"id":"s","constraints":[{"id":"c","landmark":"nose","cell":[4,0],"type":"required",)"
           R"("priority":"high"}]}]}]})";
}

const char* const duplicate_ids = R"({"schema_version": 2, "inputs": [
    {"id": "a", "name": "", "action": "", "steps": [{"id": "s", "constraints": [
        {"id": "c", "landmark": "nose", "cell": [4, 0], "type": "required", "priority": "high"}]}]},
    {"id": "a", "name": "", "action": "", "steps": [{"id": "s", "constraints": [
        {"id": "c", "landmark": "nose", "cell": [4, 0], "type": "required", "priority": "high"}]}]}]})";

const int runtime_value = 7;

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

const FailureCase failure_cases[] = {
    {"create_null_json", [](orv_tracker*) { return created(nullptr); }, "JSON is null", false, 0, After::unchanged},
    {"create_invalid_configuration", [](orv_tracker*) { return created(duplicate_ids); },
     "Input IDs must be nonempty and unique", false, 0, After::unchanged},
    {"create_wrong_schema_version", [](orv_tracker*) { return created(R"({"schema_version": 1, "inputs": []})"); },
     "schema_version is out of range", false, 0, After::unchanged},
    {"create_bad_json", [](orv_tracker*) { return created("{\"schema_version\": 2,"); },
     "[json.exception.parse_error.", true, 0, After::unchanged},
    {"create_unknown_landmark",
     [](orv_tracker*) {
         return created(R"({"schema_version": 2, "inputs": [{"id": "a", "name": "", "action": "", "steps": [
             {"id": "s", "constraints": [{"id": "c", "landmark": "tail", "cell": [4, 0], "type": "required",
              "priority": "high"}]}]}]})");
     },
     "Unknown landmark: tail", false, 0, After::unchanged},
    {"load_null_tracker", [](orv_tracker*) { return static_cast<long long>(orv_load(nullptr, raise_configuration)); },
     "Tracker or JSON is null", false, -1, After::unchanged},
    {"load_null_json", [](orv_tracker* t) { return static_cast<long long>(orv_load(t, nullptr)); },
     "Tracker or JSON is null", false, -1, After::unchanged},
    {"load_both_null", [](orv_tracker*) { return static_cast<long long>(orv_load(nullptr, nullptr)); },
     "Tracker or JSON is null", false, -1, After::unchanged},
    {"load_invalid_configuration", [](orv_tracker* t) { return static_cast<long long>(orv_load(t, duplicate_ids)); },
     "Input IDs must be nonempty and unique", false, -1, After::unchanged},
    {"load_bad_json", [](orv_tracker* t) { return static_cast<long long>(orv_load(t, "")); },
     "[json.exception.parse_error.", true, -1, After::unchanged},
    // A number beyond the range of a double, where the schema has no place for it: the JSON library's
    // own refusal, passed on unchanged.
    {"create_out_of_range_number",
     [](orv_tracker*) { return created(R"({"schema_version": 2, "inputs": [], "unknown": 1e400})"); },
     "[json.exception.out_of_range.406] number overflow parsing '1e400'", false, 0, After::unchanged},
    {"load_out_of_range_number",
     [](orv_tracker* t) { return static_cast<long long>(orv_load(t, R"({"schema_version": 2, "inputs": [-1e400]})")); },
     "[json.exception.out_of_range.406] number overflow parsing '-1e400'", false, -1, After::unchanged},
    {"load_invalid_utf8",
     [](orv_tracker* t) {
         return static_cast<long long>(orv_load(t, "{\"schema_version\": 2, \"inputs\": [], \"\xff\": 0}"));
     },
     "[json.exception.parse_error.101] parse error at line 1, column 38: syntax error while parsing object key - "
     "invalid string: ill-formed UTF-8 byte",
     true, -1, After::unchanged},
    {"export_null_tracker",
     [](orv_tracker*) {
         char buffer[16];
         return static_cast<long long>(orv_export(nullptr, buffer, sizeof buffer));
     },
     "Tracker is null", false, 0, After::unchanged},
    {"update_null_tracker",
     [](orv_tracker*) {
         orv_packet packet{};
         packet.aspect = 1.0f;
         return static_cast<long long>(orv_update(nullptr, &packet));
     },
     "Tracker is null", false, -1, After::unchanged},
    {"update_null_tracker_and_packet", [](orv_tracker*) { return static_cast<long long>(orv_update(nullptr, nullptr)); },
     "Tracker is null", false, -1, After::unchanged},
    {"update_null_packet", [](orv_tracker* t) { return static_cast<long long>(orv_update(t, nullptr)); },
     "Invalid frame metadata", false, -1, After::cleared},
    {"camera_start_null_tracker",
     [](orv_tracker*) { return static_cast<long long>(orv_camera_start(nullptr, &runtime_value)); },
     "Tracker or runtime is null", false, -1, After::unchanged},
    {"camera_start_null_runtime", [](orv_tracker* t) { return static_cast<long long>(orv_camera_start(t, nullptr)); },
     "Tracker or runtime is null", false, -1, After::unchanged},
    {"camera_start_both_given",
     [](orv_tracker* t) { return static_cast<long long>(orv_camera_start(t, &runtime_value)); },
     "Native capture was not enabled in this build", false, -1, After::unchanged},
    {"camera_poll_null_tracker",
     [](orv_tracker*) {
         orv_packet packet{};
         return static_cast<long long>(orv_camera_poll(nullptr, &packet));
     },
     "Tracker or packet is null", false, -1, After::unchanged},
    {"camera_poll_null_packet", [](orv_tracker* t) { return static_cast<long long>(orv_camera_poll(t, nullptr)); },
     "Tracker or packet is null", false, -1, After::cleared},
    {"camera_poll_both_given",
     [](orv_tracker* t) {
         orv_packet packet{};
         return static_cast<long long>(orv_camera_poll(t, &packet));
     },
     "Native capture was not enabled in this build", false, -1, After::cleared},
};

class FailureTable : public LiveTracker, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTable, ReportsItsMessageAndFailureValue) {
    const FailureCase& row = GetParam();
    mark_error();
    EXPECT_EQ(row.call(tracker.get()), row.failure_value);
    if (row.message_is_prefix) {
        EXPECT_EQ(last_error().rfind(row.message, 0), 0u) << last_error();
    } else {
        EXPECT_EQ(last_error(), row.message);
    }
    if (row.after == After::unchanged) {
        EXPECT_TRUE(untouched());
    } else {
        EXPECT_TRUE(cleared());
    }
}

INSTANTIATE_TEST_SUITE_P(CInterface, FailureTable, ::testing::ValuesIn(failure_cases),
                         [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST(Export, FailsWhenTheRenderedTextExceedsOneMebibyte) {
    const std::string text = oversized_export_configuration();
    ASSERT_LT(text.size(), 1048576u);
    TrackerPtr tracker = create(text.c_str());
    ASSERT_NE(tracker, nullptr) << orv_last_error();
    mark_error();
    char buffer[8] = "unused";
    EXPECT_EQ(orv_export(tracker.get(), buffer, sizeof buffer), 0u);
    EXPECT_EQ(last_error(), "Saved configuration exceeds 1 MiB");
    EXPECT_STREQ(buffer, "unused");
}

// ---- The per-thread error text ------------------------------------------------------------------------------

TEST(LastError, IsEmptyNotNullOnAThreadWhereNothingFailed) {
    mark_error();
    bool empty = false;
    std::thread([&] {
        const char* text = orv_last_error();
        empty = text != nullptr && text[0] == '\0';
    }).join();
    EXPECT_TRUE(empty);
}

TEST(LastError, AFailureOnOneThreadIsInvisibleOnAnother) {
    mark_error();
    std::string other_before;
    std::string other_after;
    std::thread([&] {
        other_before = orv_last_error();
        EXPECT_EQ(orv_load(nullptr, nullptr), -1);
        other_after = orv_last_error();
    }).join();
    EXPECT_EQ(other_before, "");
    EXPECT_EQ(other_after, "Tracker or JSON is null");
    EXPECT_EQ(last_error(), "JSON is null");
}

TEST(LastError, SuccessNeverClearsIt) {
    mark_error();
    const TrackerPtr tracker = create();
    ASSERT_NE(tracker, nullptr);
    scene::Scene scene;
    EXPECT_EQ(feed(tracker.get(), scene), 0);
    EXPECT_GT(orv_export(tracker.get(), nullptr, 0), 0u);
    EXPECT_EQ(orv_load(tracker.get(), raise_configuration), 0);
    EXPECT_EQ(last_error(), "JSON is null");
}

TEST(LastError, FunctionsThatCannotFailLeaveItAlone) {
    mark_error();
    TrackerPtr tracker = create();
    float out[4];
    const void* data = nullptr;
    int first = 0;
    int second = 0;
    orv_reset(nullptr, 1);
    orv_reset(tracker.get(), 1);
    orv_camera_stop(nullptr);
    orv_camera_stop(tracker.get());
    orv_destroy(nullptr);
    EXPECT_EQ(orv_camera_image(nullptr, &data, &first, &second), 0);
    EXPECT_EQ(orv_event_count(nullptr), 0);
    EXPECT_EQ(orv_event_id(nullptr, 0), nullptr);
    EXPECT_EQ(orv_event_action(nullptr, 0), nullptr);
    EXPECT_EQ(orv_active(nullptr, 0), 0);
    EXPECT_EQ(orv_coordinate(nullptr, 0, 0, out), 0);
    EXPECT_EQ(orv_hand_coordinate(nullptr, 0, 0, 0, out), 0);
    EXPECT_EQ(orv_coordinate(tracker.get(), 34, 0, out), 0);
    EXPECT_EQ(last_error(), "JSON is null");
}

// ---- Export ----------------------------------------------------------------------------------------------

TEST(Export, ReportsTheSizeAndFillsOnlyABufferLargeEnough) {
    const TrackerPtr tracker = create();
    ASSERT_NE(tracker, nullptr);
    const std::size_t size = orv_export(tracker.get(), nullptr, 0);
    ASSERT_GT(size, 1u);

    std::string small(size - 1, 'x');
    EXPECT_EQ(orv_export(tracker.get(), small.data(), small.size()), size);
    EXPECT_EQ(small, std::string(size - 1, 'x'));
    EXPECT_EQ(orv_export(tracker.get(), nullptr, size), size);

    std::string exact(size, 'x');
    EXPECT_EQ(orv_export(tracker.get(), exact.data(), exact.size()), size);
    EXPECT_EQ(exact.back(), '\0');
    EXPECT_EQ(std::strlen(exact.c_str()), size - 1);
    EXPECT_EQ(exact[size - 2], '\n');
}

TEST(Export, WritesADocumentThatCreatesTheSameConfiguration) {
    const TrackerPtr tracker = create();
    const std::string text = exported(tracker.get());
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("\"right_wrist\""), std::string::npos);
    const TrackerPtr copy = create(text.c_str());
    ASSERT_NE(copy, nullptr) << orv_last_error();
    EXPECT_EQ(exported(copy.get()), text);
}

// ---- Creation, loading, reset -----------------------------------------------------------------------------

TEST(Create, StartsClearedAndUncalibrated) {
    const TrackerPtr tracker = create(three_inputs_configuration);
    ASSERT_NE(tracker, nullptr) << orv_last_error();
    float out[4] = {9, 9, 9, 9};
    EXPECT_EQ(orv_event_count(tracker.get()), 0);
    EXPECT_EQ(orv_event_id(tracker.get(), 0), nullptr);
    EXPECT_EQ(orv_event_action(tracker.get(), 0), nullptr);
    for (unsigned input = 0; input <= 3; ++input) {
        EXPECT_EQ(orv_active(tracker.get(), input), 0);
    }
    for (unsigned point = 0; point <= 33; ++point) {
        for (unsigned space = 0; space <= 2; ++space) {
            EXPECT_EQ(orv_coordinate(tracker.get(), point, space, out), 0);
        }
    }
    for (unsigned side = 0; side <= 1; ++side) {
        EXPECT_EQ(orv_hand_coordinate(tracker.get(), side, 0, 0, out), 0);
    }
    EXPECT_EQ(out[0], 9.0f);

    // Uncalibrated: a raised wrist right away produces nothing.
    scene::Scene scene;
    scene.place(right_wrist, raised_right_wrist);
    EXPECT_EQ(feed(tracker.get(), scene), 0);
}

TEST(Create, AcceptsAConfigurationWithoutInputs) {
    const TrackerPtr tracker = create(R"({"schema_version": 2, "inputs": []})");
    ASSERT_NE(tracker, nullptr) << orv_last_error();
    EXPECT_EQ(orv_active(tracker.get(), 0), 0);
    scene::Scene scene;
    EXPECT_EQ(feed(tracker.get(), scene), 0);
}

using Load = LiveTracker;

TEST_F(Load, ValidTextReplacesTheConfigurationAndClearsTheTracker) {
    ASSERT_EQ(orv_load(tracker.get(), three_inputs_configuration), 0);
    EXPECT_TRUE(cleared());
    const TrackerPtr fresh = create(three_inputs_configuration);
    EXPECT_EQ(exported(tracker.get()), exported(fresh.get()));

    // The new engine starts uncalibrated: the raised wrist completes nothing until it has measured the user.
    EXPECT_EQ(feed(tracker.get(), scene), 0);
    scene.advance();
    scene.place(right_wrist, scene::default_position(right_wrist));
    EXPECT_EQ(calibrate(tracker.get(), scene), 0);
    scene.place(right_wrist, raised_right_wrist);
    ASSERT_EQ(feed(tracker.get(), scene), 2);
    EXPECT_STREQ(orv_event_id(tracker.get(), 0), "first");
}

TEST_F(Load, InvalidTextKeepsTheOldEngineAndItsState) {
    const std::string before = exported(tracker.get());
    ASSERT_EQ(orv_load(tracker.get(), duplicate_ids), -1);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(exported(tracker.get()), before);

    // Still calibrated and recognising with the old configuration.
    scene.place(right_wrist, scene::default_position(right_wrist));
    EXPECT_EQ(feed(tracker.get(), scene), 0);
    scene.advance();
    scene.place(right_wrist, raised_right_wrist);
    ASSERT_EQ(feed(tracker.get(), scene), 1);
    EXPECT_STREQ(orv_event_id(tracker.get(), 0), "raise");
}

using Reset = LiveTracker;

TEST_F(Reset, RestartClearsTheTrackerButKeepsTheCalibration) {
    orv_reset(tracker.get(), 0);
    EXPECT_TRUE(cleared());
    // The held pose starts a new attempt at once.
    EXPECT_EQ(feed(tracker.get(), scene), 1);
    EXPECT_STREQ(orv_event_id(tracker.get(), 0), "raise");
}

TEST_F(Reset, CameraStopIsARestart) {
    orv_camera_stop(tracker.get());
    EXPECT_TRUE(cleared());
    EXPECT_EQ(feed(tracker.get(), scene), 1);
}

TEST_F(Reset, RecalibrateMeasuresTheUserAgainBeforeRecognising) {
    orv_reset(tracker.get(), 1);
    EXPECT_TRUE(cleared());
    int events = 0;
    scene.hold(900, 10, [&](const scene::Scene& s) { events += feed(tracker.get(), s); });
    EXPECT_EQ(events, 0);
    // Once calibrated, the held pose completes.
    scene.hold(300, 10, [&](const scene::Scene& s) { events += feed(tracker.get(), s); });
    EXPECT_EQ(events, 1);
}

TEST_F(Reset, ARefusedPacketRestartsLikeAReset) {
    orv_packet packet = scene.packet();
    packet.aspect = 0.0f;
    EXPECT_EQ(orv_update(tracker.get(), &packet), -1);
    EXPECT_TRUE(cleared());
    EXPECT_EQ(feed(tracker.get(), scene), 1);
}

// ---- Native capture ---------------------------------------------------------------------------------------

TEST_F(LiveTracker, CameraPollNeverWritesThePacket) {
    orv_packet packet;
    std::memset(&packet, 0xAB, sizeof packet);
    EXPECT_EQ(orv_camera_poll(tracker.get(), &packet), -1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&packet);
    for (std::size_t i = 0; i < sizeof packet; ++i) {
        ASSERT_EQ(bytes[i], 0xAB) << "byte " << i;
    }
}

TEST(CameraImage, ReportsNoImageOnlyWhenEveryOutputIsGiven) {
    const int marker = 5;
    const void* data = &marker;
    int first = 3;
    int second = 4;
    EXPECT_EQ(orv_camera_image(nullptr, &data, &first, &second), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);

    const std::array<std::array<bool, 3>, 3> given{{{false, true, true}, {true, false, true}, {true, true, false}}};
    for (const auto& g : given) {
        data = &marker;
        first = 3;
        second = 4;
        EXPECT_EQ(orv_camera_image(nullptr, g[0] ? &data : nullptr, g[1] ? &first : nullptr, g[2] ? &second : nullptr), 0);
        EXPECT_EQ(data, &marker);
        EXPECT_EQ(first, 3);
        EXPECT_EQ(second, 4);
    }
}


// ---- Many trackers on many threads ----------------------------------------------------------------------------

// Eight threads, each with its own tracker: every thread raises its wrist on its own clock and sees its own
// events, and the error text each thread leaves (a message of its own making) is the one it reads back.
// Run under ThreadSanitizer by the test command.
TEST(Threads, EightTrackersRunIndependently) {
    constexpr int threads = 8;
    std::array<int, threads> events{};
    std::array<std::string, threads> errors;
    std::array<std::string, threads> before;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            before[static_cast<std::size_t>(t)] = orv_last_error();
            const TrackerPtr tracker = create();
            if (!tracker) return;
            scene::Scene scene;
            scene.set_time(1000 * t);
            int seen = calibrate(tracker.get(), scene);
            for (int round = 0; round < 3; ++round) {
                scene.place(right_wrist, raised_right_wrist.x, raised_right_wrist.y);
                for (int f = 0; f < 5; ++f) seen += feed(tracker.get(), scene.advance());
                scene.reset_pose();
                for (int f = 0; f < 5; ++f) seen += feed(tracker.get(), scene.advance());
            }
            events[static_cast<std::size_t>(t)] = seen;
            // A refusal whose text only this thread can have: the stray character sits at column t + 2.
            const std::string bad = std::string(static_cast<std::size_t>(t) + 1, ' ') + "x";
            if (orv_load(tracker.get(), bad.c_str()) != -1) return;
            feed(tracker.get(), scene.advance());  // success leaves the text as it is
            errors[static_cast<std::size_t>(t)] = orv_last_error();
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(before[static_cast<std::size_t>(t)], "") << t;
        EXPECT_EQ(events[static_cast<std::size_t>(t)], 3) << t;
        EXPECT_NE(errors[static_cast<std::size_t>(t)].find("column " + std::to_string(t + 2) + ":"), std::string::npos)
            << t << ": " << errors[static_cast<std::size_t>(t)];
    }
}

}  // namespace
}  // namespace orv::test
