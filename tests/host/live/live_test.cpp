// The live host without a network: page connections as objects that send session lines and collect the
// answers, a configuration file in a temporary directory, and the recording read back as a session.
#include "host/live/live.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <random>
#include <cstdint>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.hpp"
#include "config/temp_directory.hpp"
#include "host/replay/replay.hpp"
#include "host/session/session.hpp"
#include "support/sanitizers.hpp"
#include "support/tool_run.hpp"
#include "host/driver/configuration_file.hpp"
#include "host/record/record.hpp"

namespace orv::host {
namespace {

using nlohmann::json;

std::vector<std::string> session_lines() {
    std::istringstream in(test::slurp(std::filesystem::path(ORV_SOURCE_DIR) / "examples/squat/squats.jsonl"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LiveHostTest : public ::testing::Test {
protected:
    struct Page {
        std::vector<json> messages;
        std::unique_ptr<SocketConnection> connection;
    };

    void SetUp() override {
        test::write_text(config, test::slurp(std::filesystem::path(ORV_SOURCE_DIR) / "examples/squat/squat.json"));
    }

    std::unique_ptr<LiveHost> make_host(std::string record = "") {
        LiveSettings settings;
        settings.config_path = config.string();
        settings.record_path = std::move(record);
        auto host = std::make_unique<LiveHost>(settings);
        host->set_log([this](const std::string& line) { log.push_back(line); });
        return host;
    }

    static std::unique_ptr<Page> connect(LiveHost& host) {
        auto page = std::make_unique<Page>();
        page->connection = host.open([p = page.get()](std::string text) { p->messages.push_back(json::parse(text)); });
        return page;
    }

    orv::testing::TempDirectory directory;
    std::filesystem::path config = directory / "squat.json";
    std::vector<std::string> log;
};

TEST_F(LiveHostTest, AnswersEveryFrameWithTheEventsReplayGivesAndTheCellsTheInputWaitsFor) {
    auto host = make_host();
    auto page = connect(*host);
    ASSERT_EQ(page->messages.at(0)["type"], "hello");
    EXPECT_EQ(page->messages[0]["inputs"][0]["id"], "squat");
    EXPECT_TRUE(page->messages[0]["error"].is_null());
    EXPECT_TRUE(page->messages[0]["video"].is_null());

    const std::vector<std::string> lines = session_lines();
    for (const std::string& line : lines) page->connection->on_message(line);
    ASSERT_EQ(page->messages.size(), lines.size() + 1);

    std::vector<std::string> events;
    for (const json& m : page->messages) {
        if (m["type"] != "frame") continue;
        for (const json& e : m["events"]) events.push_back(nlohmann::ordered_json{{"t_ms", m["t_ms"]}, {"event", e["id"]}, {"action", e["action"]}}.dump());
    }
    const std::string text = configuration_text(config.string());
    EXPECT_EQ(events, replay(config.string(), text, load_session(std::string(ORV_SOURCE_DIR) + "/examples/squat/squats.jsonl"), {true, 0}));
    ASSERT_FALSE(events.empty());

    const json& last = page->messages.back();
    EXPECT_TRUE(last["tracked"]);
    EXPECT_TRUE(last["calibrated"]);
    EXPECT_FALSE(last["grid"].is_null());
    EXPECT_FALSE(last["calibration_grid"].is_null());
    const json& wait = last["waits"][0];
    EXPECT_EQ(wait["grid"], "calibrated");
    EXPECT_EQ(wait["cells"][0]["cell"], json::parse("[-9, 7, 27, 11]"));
    EXPECT_EQ(wait["cells"][0]["landmark"], "nose");
    EXPECT_EQ(wait["cells"][0]["type"], "required");
    // Where the input stands and why, and the tracking reason, in the words of replay --explain.
    EXPECT_TRUE(wait["state"].is_string());
    EXPECT_TRUE(wait["why"].is_string());
    EXPECT_EQ(last["tracking"], "tracking");
    EXPECT_EQ(last["advice"], "");
    const json& first = page->messages[1];
    EXPECT_EQ(first["tracking"], "calibrating");
    EXPECT_EQ(first["advice"], "stand still");
    EXPECT_EQ(first["waits"][0]["state"], "calibrating");
    EXPECT_EQ(host->frames(), lines.size());
}

TEST_F(LiveHostTest, RefusesBadFramesWithTheReasonAndKeepsAnswering) {
    auto host = make_host();
    auto page = connect(*host);
    const std::vector<std::string> lines = session_lines();
    page->connection->on_message(lines[1]);
    page->connection->on_message("{");
    page->connection->on_message(lines[0]);  // earlier than the frame before
    page->connection->on_refused("binary message; frames are JSON text");
    page->connection->on_message(lines[2]);
    ASSERT_EQ(page->messages.size(), 6u);
    EXPECT_EQ(page->messages[1]["type"], "frame");
    EXPECT_EQ(page->messages[2]["message"], "frame 2 refused: invalid JSON at column 2: syntax error while parsing object key - unexpected end of input; expected string literal");
    EXPECT_EQ(page->messages[3]["message"], "frame 3 refused: \"t_ms\" 0 is earlier than the previous frame's 200");
    EXPECT_EQ(page->messages[4]["message"], "frame 4 refused: binary message; frames are JSON text");
    EXPECT_EQ(page->messages[4]["refused"], 3);
    EXPECT_EQ(page->messages[5]["type"], "frame");
    EXPECT_EQ(host->refused(), 3u);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(LiveHostTest, ReloadsTheConfigurationWhenTheFileChangesAndShowsTheLibrarysMessage) {
    auto host = make_host();
    auto page = connect(*host);
    EXPECT_FALSE(host->poll_configuration());

    const std::string broken = R"({"schema_version": 2, "inputs": [{"id": "x"}]})";
    test::write_text(config, broken);
    std::filesystem::last_write_time(config, std::filesystem::last_write_time(config) + std::chrono::seconds(1));
    ASSERT_TRUE(host->poll_configuration());
    const json& refused = page->messages.back();
    EXPECT_EQ(refused["type"], "config");
    // The library's message, with the place in the document, as every orv command reports it.
    std::string expected;
    try {
        Driver driver(config.string(), broken);
    } catch (const std::runtime_error& e) {
        expected = e.what();
    }
    EXPECT_EQ(refused["error"], expected);
    EXPECT_NE(expected.find("key 'name' not found"), std::string::npos) << expected;
    // The page keeps its tracker and the configuration it had.
    page->connection->on_message(session_lines()[0]);
    EXPECT_EQ(page->messages.back()["waits"][0]["id"], "squat");

    std::string renamed = test::slurp(std::filesystem::path(ORV_SOURCE_DIR) / "examples/squat/squat.json");
    renamed.replace(renamed.find("\"squat\""), 7, "\"crouch\"");
    test::write_text(config, renamed);
    std::filesystem::last_write_time(config, std::filesystem::last_write_time(config) + std::chrono::seconds(2));
    ASSERT_TRUE(host->poll_configuration());
    EXPECT_TRUE(page->messages.back()["error"].is_null());
    EXPECT_EQ(page->messages.back()["inputs"][0]["id"], "crouch");
    page->connection->on_message(session_lines()[1]);
    EXPECT_EQ(page->messages.back()["waits"][0]["id"], "crouch");
    EXPECT_FALSE(page->messages.back()["calibrated"]);  // a reloaded tracker measures the user again
}

// The page runs the body-only tracker unless the configuration reads hands; the greeting and every reload
// say which, and why.
TEST_F(LiveHostTest, TellsThePageWhetherTheConfigurationReadsHandsAndWhy) {
    const std::string squat = test::slurp(std::filesystem::path(ORV_SOURCE_DIR) / "examples/squat/squat.json");
    std::string fingers = squat;
    fingers.replace(fingers.find("\"constraints\""), 0,
                    R"("fingers": [ { "hand": "right", "finger": "index", "pose": "extended" } ], )");
    const struct {
        std::string document;
        json needs;
    } cases[] = {
        {squat, json::parse(R"({"hands": false, "reasons": []})")},
        {test::slurp(std::filesystem::path(ORV_SOURCE_DIR) / "examples/fist/fist.json"),
         json::parse(R"({"hands": true, "reasons": ["hand tracking is switched on",
             "the record toggle control is a v of the left hand", "input grab waits for a fist of the right hand"]})")},
        {fingers, json::parse(R"({"hands": true, "reasons": ["input squat reads the right hand's index finger extended"]})")},
        {"{", json(nullptr)},
    };
    auto host = make_host();
    auto page = connect(*host);
    EXPECT_EQ(page->messages.at(0)["needs"], cases[0].needs);
    int second = 0;
    for (const auto& c : cases) {
        test::write_text(config, c.document);
        std::filesystem::last_write_time(config, std::filesystem::last_write_time(config) + std::chrono::seconds(++second));
        ASSERT_TRUE(host->poll_configuration());
        EXPECT_EQ(page->messages.back()["type"], "config");
        EXPECT_EQ(page->messages.back()["needs"], c.needs) << c.document;
    }
}

TEST_F(LiveHostTest, AnInvalidConfigurationAtStartStillServesThePage) {
    test::write_text(config, "{");
    auto host = make_host();
    auto page = connect(*host);
    EXPECT_FALSE(page->messages[0]["error"].is_null());
    EXPECT_TRUE(page->messages[0]["inputs"].empty());
    page->connection->on_message(session_lines()[0]);
    EXPECT_EQ(page->messages.back()["type"], "frame");
}

TEST_F(LiveHostTest, AMissingFileStartsWithNoInputsAndWritesNothingUntilTheFileAppears) {
    std::filesystem::remove(config);
    auto host = make_host();
    EXPECT_TRUE(host->new_file());
    ASSERT_NE(host->configuration(), nullptr);
    EXPECT_TRUE(host->configuration()->inputs.empty());
    auto page = connect(*host);
    EXPECT_TRUE(page->messages[0]["error"].is_null());
    EXPECT_TRUE(page->messages[0]["inputs"].empty());
    for (const std::string& line : session_lines()) page->connection->on_message(line);
    EXPECT_TRUE(page->messages.back()["error"].is_null());
    EXPECT_TRUE(page->messages.back()["events"].empty());
    EXPECT_FALSE(host->poll_configuration());
    EXPECT_FALSE(std::filesystem::exists(config));
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));

    test::write_text(config, test::slurp(std::filesystem::path(ORV_SOURCE_DIR) / "examples/squat/squat.json"));
    EXPECT_TRUE(host->poll_configuration());
    EXPECT_FALSE(host->new_file());
    EXPECT_EQ(page->messages.back()["inputs"].size(), 1u);
}

std::vector<std::string> lines_of(const std::string& relative) {
    std::istringstream in(test::slurp(test::source_path(relative)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Record, perform, stop: the input the studio adds is the one `orv record` makes of the session it keeps,
// that session replays into it, and every page takes it at once; the configuration file is not written.
TEST_F(LiveHostTest, TheStudioRecordsAnInputAsOrvRecordDoesAndKeepsItsSession) {
    std::filesystem::remove(config);
    auto host = make_host();
    auto page = connect(*host);
    auto other = connect(*host);
    page->connection->on_message(R"({"type":"record"})");
    EXPECT_EQ(other->messages.back()["type"], "recording");
    EXPECT_EQ(other->messages.back()["state"], "recording");
    for (const std::string& line : lines_of("examples/lane/uppercut.jsonl")) page->connection->on_message(line);
    page->connection->on_message(R"({"type":"stop"})");
    ASSERT_GE(page->messages.size(), 3u);
    const json added = page->messages[page->messages.size() - 2];
    ASSERT_EQ(added["state"], "added") << added.dump();
    EXPECT_EQ(added["input"], "movement_1");
    const std::string session = config.string() + ".sessions/movement_1.jsonl";
    EXPECT_EQ(added["session"], session);
    EXPECT_FALSE(std::filesystem::exists(config));

    ASSERT_NE(host->configuration(), nullptr);
    ASSERT_EQ(host->configuration()->inputs.size(), 1u);
    const json config_message = page->messages[page->messages.size() - 3];
    EXPECT_EQ(config_message["type"], "config");
    EXPECT_EQ(config_message["inputs"][0]["id"], "movement_1");
    EXPECT_EQ(other->messages[other->messages.size() - 3]["inputs"].size(), 1u);

    const test::RunResult recorded = test::run_orv("record " + session + " --landmarks nose,left_wrist,right_wrist --id movement_1");
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    EXPECT_EQ(json::parse(recorded.out)["inputs"],
              json::parse(recorded_document(*host->configuration()))["inputs"]);

    // The new input is live: the page's next frames are recognised with it, as a replay of the kept session.
    test::write_text(directory / "studio.json", recorded_document(*host->configuration()));
    const test::RunResult replayed = test::run_orv("replay --quiet " + (directory / "studio.json").string() + " " + session);
    EXPECT_NE(replayed.out.find("movement_1"), std::string::npos) << replayed.out << replayed.err;
    // Every page gets the picture orv draw makes of the new input in the file it will be saved as.
    const test::RunResult drawn = test::run_orv("draw " + (directory / "studio.json").string() + " --input movement_1");
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    for (const Page* p : {page.get(), other.get()}) {
        const json& picture = p->messages.back();
        ASSERT_EQ(picture["type"], "picture") << picture.dump().substr(0, 200);
        EXPECT_EQ(picture["input"], "movement_1");
        EXPECT_EQ(picture["svg"], drawn.out);
    }

    // A second take gets the next name; an empty one is refused and changes nothing.
    page->connection->on_message(R"({"type":"record"})");
    page->connection->on_message(R"({"type":"stop"})");
    EXPECT_EQ(page->messages.back()["state"], "failed");
    EXPECT_EQ(page->messages.back()["message"], "no frames were recorded");
    EXPECT_EQ(host->configuration()->inputs.size(), 1u);
    page->connection->on_message(R"({"type":"erase"})");
    EXPECT_EQ(page->messages.back()["type"], "error");
    EXPECT_NE(page->messages.back()["message"].get<std::string>().find("unknown command \"erase\""), std::string::npos);
}

// Records the uppercut session's movement through the page's buttons.
void record_uppercut(SocketConnection& page) {
    page.on_message(R"({"type":"record"})");
    for (const std::string& line : lines_of("examples/lane/uppercut.jsonl")) page.on_message(line);
    page.on_message(R"({"type":"stop"})");
}

TEST_F(LiveHostTest, SaveWritesTheFileKeepsThePreviousOneAndTheWatcherTakesIt) {
    const std::string original = test::slurp(config.string());
    auto host = make_host();
    auto page = connect(*host);
    record_uppercut(*page->connection);
    ASSERT_TRUE(host->unsaved());
    EXPECT_EQ(test::slurp(config.string()), original);
    page->connection->on_message(R"({"type":"save"})");
    EXPECT_FALSE(host->unsaved());
    const auto saved = std::find_if(page->messages.begin(), page->messages.end(), [](const json& m) { return m["type"] == "save"; });
    ASSERT_NE(saved, page->messages.end());
    EXPECT_EQ((*saved)["state"], "saved");
    EXPECT_EQ(page->messages.back()["type"], "config");
    EXPECT_EQ(page->messages.back()["inputs"].size(), 2u);
    EXPECT_EQ(test::slurp(config.string() + ".bak"), original);
    const test::RunResult checked = test::run_orv("check " + config.string());
    EXPECT_EQ(checked.status, 0) << checked.err;
    const test::RunResult replayed = test::run_orv("replay --quiet " + config.string() + " " + config.string() + ".sessions/movement_1.jsonl");
    EXPECT_NE(replayed.out.find("movement_1"), std::string::npos) << replayed.out << replayed.err;
    EXPECT_FALSE(host->poll_configuration());  // the saved file is the one loaded
    // A second save keeps the first one's file as the previous version.
    const std::string first = test::slurp(config.string());
    EXPECT_TRUE(host->save());
    EXPECT_EQ(test::slurp(config.string() + ".bak"), first);
    // Nothing else is left beside the file: no staging file, no other name.
    std::vector<std::string> entries = directory.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"squat.json", "squat.json.bak", "squat.json.sessions"}));
}

// The studio's "press the key" field: the input's keys become the key pressed with the modifiers held,
// every page sees the input's keys, Save writes them, and orv replay presses them.
TEST_F(LiveHostTest, AKeyPressedInThePageBecomesTheInputsShortcutAndIsSaved) {
    auto host = make_host();
    auto page = connect(*host);
    record_uppercut(*page->connection);
    page->connection->on_message(R"({"type":"bind","input":"movement_1","code":"KeyA","control":true,"alt":false,"shift":false,"meta":false})");
    ASSERT_GE(page->messages.size(), 3u);
    const json& binding = page->messages[page->messages.size() - 2];
    ASSERT_EQ(binding["type"], "binding") << binding.dump();
    EXPECT_EQ(binding["state"], "bound");
    EXPECT_EQ(binding["keys"], "control+a");
    const json& config_sent = page->messages[page->messages.size() - 3];
    ASSERT_EQ(config_sent["type"], "config");
    EXPECT_EQ(config_sent["inputs"][1]["keys"], "control+a");
    // The drawing of the input just recorded is drawn anew, with its keys.
    const json& picture = page->messages.back();
    ASSERT_EQ(picture["type"], "picture");
    EXPECT_EQ(picture["input"], "movement_1");
    EXPECT_NE(picture["svg"].get<std::string>().find("keys: "), std::string::npos);
    const Motion& bound = host->configuration()->inputs.back();
    ASSERT_EQ(bound.keyboard.size(), 1u);
    EXPECT_EQ(bound.keyboard[0].keys, (std::vector<std::int32_t>{17, 65}));
    EXPECT_TRUE(host->unsaved());
    ASSERT_TRUE(host->save());
    const test::RunResult checked = test::run_orv("check " + config.string());
    EXPECT_EQ(checked.status, 0) << checked.err;
    const test::RunResult replayed =
        test::run_orv("replay " + config.string() + " " + config.string() + ".sessions/movement_1.jsonl --keys print");
    EXPECT_NE(replayed.out.find(R"("key":"a","code":65,"down":true)"), std::string::npos) << replayed.out << replayed.err;
    EXPECT_NE(replayed.out.find(R"("key":"control","code":17,"down":true)"), std::string::npos) << replayed.out;

    // Text typed into the input's text field replaces the shortcut.
    page->connection->on_message(R"({"type":"bind","input":"movement_1","text":"hi"})");
    EXPECT_EQ(page->messages[page->messages.size() - 2]["keys"], "text \"hi\"");
    EXPECT_EQ(host->configuration()->inputs.back().keyboard[0].type, KeyboardActionType::text);
}

// "Record a look-alike" keeps the take beside the inputs' own recordings under a name of its own, adds no
// input, and the check table sent to the page replays it: the squats fire the squat counter, so the
// look-alike fails, naming it.
TEST_F(LiveHostTest, ALookAlikeIsKeptAndTheCheckTableShowsWhatItFires) {
    auto host = make_host();
    auto page = connect(*host);
    EXPECT_EQ(page->messages.back()["type"], "hello");  // no recordings yet: no table
    const std::size_t inputs = host->configuration()->inputs.size();
    page->connection->on_message(R"({"type":"lookalike"})");
    for (const std::string& line : session_lines()) page->connection->on_message(line);
    page->connection->on_message(R"({"type":"stop"})");
    const json& checks = page->messages[page->messages.size() - 2];
    ASSERT_EQ(checks["type"], "checks") << checks.dump();
    const json& added = page->messages.back();
    EXPECT_EQ(added["state"], "added");
    EXPECT_TRUE(added["input"].is_null());
    EXPECT_EQ(added["session"], config.string() + ".sessions/lookalike_1.jsonl");
    EXPECT_TRUE(std::filesystem::exists(config.string() + ".sessions/lookalike_1.jsonl"));
    EXPECT_EQ(host->configuration()->inputs.size(), inputs);
    EXPECT_FALSE(host->unsaved());
    ASSERT_EQ(checks["rows"].size(), 1u);
    EXPECT_EQ(checks["rows"][0]["recording"], "lookalike_1.jsonl");
    EXPECT_EQ(checks["rows"][0]["pass"], false);
    EXPECT_EQ(checks["rows"][0]["verdict"], "fails: a look-alike fires squat");
    // A page that connects now gets the table at once; an input recorded next gets a row of its own, the
    // checks running again before the new input is announced.
    auto later = connect(*host);
    EXPECT_EQ(later->messages.back()["type"], "checks");
    record_uppercut(*later->connection);
    const json& again = later->messages[later->messages.size() - 4];  // then config, added and picture
    ASSERT_EQ(again["type"], "checks") << again.dump();
    ASSERT_EQ(again["rows"].size(), 2u);
    EXPECT_EQ(again["rows"][1]["recording"], "movement_1.jsonl");
    EXPECT_EQ(again["rows"][1]["fired"][0], "movement_1") << again.dump();
}

// What the field cannot bind is refused with the reason, and the configuration in use stays as it was.
TEST_F(LiveHostTest, AKeyTheFieldCannotBindIsRefusedWithWhy) {
    auto host = make_host();
    auto page = connect(*host);
    const Configuration before = *host->configuration();
    const std::string id = before.inputs.front().id;
    const auto bind = [&id](const std::string& code, bool control, bool alt, bool meta) {
        return R"({"type":"bind","input":")" + id + R"(","code":")" + code + R"(","control":)" + (control ? "true" : "false") +
               R"(,"alt":)" + (alt ? "true" : "false") + R"(,"shift":false,"meta":)" + (meta ? "true" : "false") + "}";
    };
    const struct {
        std::string command;
        std::string reason;
    } cases[] = {
        {bind("F4", false, true, false), "has the system shortcut alt+f4"},
        {bind("KeyL", false, false, true), "has the system shortcut left_windows+l"},
        {bind("Delete", true, true, false), "has the system shortcut control+alt+delete"},
        {bind("Fn", false, false, false), "the key Fn has no virtual-key code"},
        {R"({"type":"bind","input":"nobody","code":"KeyA","control":false,"alt":false,"shift":false,"meta":false})", "there is no input nobody"},
        {R"({"type":"bind","input":")" + id + R"(","text":""})", "the text is empty"},
    };
    for (const auto& c : cases) {
        page->connection->on_message(c.command);
        const json& answer = page->messages.back();
        ASSERT_EQ(answer["type"], "binding") << c.command << answer.dump();
        EXPECT_EQ(answer["state"], "refused") << c.command;
        EXPECT_NE(answer["message"].get<std::string>().find(c.reason), std::string::npos) << answer.dump();
    }
    EXPECT_EQ(*host->configuration(), before);
    EXPECT_FALSE(host->unsaved());
}

TEST_F(LiveHostTest, ASaveOverAFileChangedOnDiskIsRefusedAndReloadTakesTheFile) {
    std::filesystem::remove(config);
    auto host = make_host();
    auto page = connect(*host);
    record_uppercut(*page->connection);
    const std::string theirs = test::slurp(test::source_path("examples/squat/squat.json"));
    test::write_text(config, theirs);
    EXPECT_FALSE(host->poll_configuration());
    EXPECT_EQ(page->messages.back()["type"], "save");
    EXPECT_EQ(page->messages.back()["state"], "changed");
    EXPECT_EQ(host->configuration()->inputs.front().id, "movement_1");  // the recording is kept meanwhile
    EXPECT_FALSE(host->save());
    EXPECT_EQ(page->messages.back()["state"], "refused");
    EXPECT_NE(page->messages.back()["message"].get<std::string>().find("changed on disk since it was loaded"), std::string::npos);
    EXPECT_EQ(test::slurp(config.string()), theirs);
    EXPECT_FALSE(std::filesystem::exists(config.string() + ".bak"));
    page->connection->on_message(R"({"type":"reload"})");
    EXPECT_EQ(host->configuration()->inputs.front().id, "squat");
    EXPECT_TRUE(host->save());
}

#ifndef _WIN32
// A save killed with SIGKILL at a random moment, many times over: the file is always the old text or the
// new one, whole, and the previous version is never lost.
TEST_F(LiveHostTest, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    const std::string original = test::slurp(config.string());
    auto host = make_host();
    auto page = connect(*host);
    record_uppercut(*page->connection);
    const std::string recorded = serialize_configuration(*host->configuration());
    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> delay_us(0, 40000);  // before, during and after the first save
    int torn = 0;
    int lost = 0;
    int saved = 0;
    for (int k = 0; k < 40; ++k) {
        test::write_text(config, original);
        std::filesystem::remove(config.string() + ".bak");
        std::filesystem::remove_all(config.string() + ".sessions");  // the child's take is movement_1 again
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Takes the original as it is now, records, saves; each later save writes the same text again.
            host->reload();
            auto fresh = connect(*host);  // the first page's frames are spent: they would not grow in time
            record_uppercut(*fresh->connection);
            for (;;) host->save();
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string seen = test::slurp(config.string());
        if (seen != original && seen != recorded) ++torn;
        if (seen == recorded) {
            ++saved;
            if (test::slurp(config.string() + ".bak") != original && test::slurp(config.string() + ".bak") != recorded) ++lost;
        }
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(lost, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // Some kills come after a save: the test does reach the new file. Under AddressSanitizer the child
    // spends most of its short life starting up, so there the kills may all come before.
    EXPECT_GT(saved, 0);
#endif
    std::printf("40 kills: %d after the new file was in place, %d torn, %d previous versions lost\n", saved, torn, lost);
}
#endif

TEST_F(LiveHostTest, ReloadWithNoFileYetDropsTheRecordingForTheEmptyConfiguration) {
    std::filesystem::remove(config);
    auto host = make_host();
    auto page = connect(*host);
    record_uppercut(*page->connection);
    ASSERT_EQ(host->configuration()->inputs.size(), 1u);
    host->reload();
    ASSERT_NE(host->configuration(), nullptr);
    EXPECT_TRUE(host->configuration()->inputs.empty());
    EXPECT_TRUE(page->messages.back()["error"].is_null());
    EXPECT_FALSE(host->unsaved());
    EXPECT_FALSE(std::filesystem::exists(config));
}

// The squat counter with its own recording kept beside it, as the studio keeps one: the check table has
// its row, which passes.
void keep_squat_recording(const std::filesystem::path& config) {
    std::filesystem::create_directory(config.string() + ".sessions");
    std::filesystem::copy_file(test::source_path("examples/squat/squats.jsonl"), config.string() + ".sessions/squat.jsonl");
}

// The last message of that type a page got; null when none came.
json last_of(const std::vector<json>& messages, const std::string& type) {
    for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
        if ((*m)["type"] == type) return *m;
    }
    return nullptr;
}

std::size_t count_of(const std::vector<json>& messages, const std::string& type) {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&type](const json& m) { return m["type"] == type; }));
}

// The region moved where the head never goes, and every other value the studio tunes: each is live at
// once in every page, the check table runs again, and the file is written by Save alone.
TEST_F(LiveHostTest, ATunedValueIsLiveAtOnceTheChecksRunAgainAndOnlySaveWritesIt) {
    keep_squat_recording(config);
    const std::string original = test::slurp(config.string());
    auto host = make_host();
    auto page = connect(*host);
    auto other = connect(*host);
    ASSERT_EQ(page->messages.back()["type"], "checks");
    EXPECT_EQ(page->messages.back()["rows"][0]["pass"], true);
    const json input = page->messages.front()["inputs"][0];
    EXPECT_EQ(input["steps"][0]["cells"][0]["cell"], json::parse("[-9, 7, 27, 11]")) << input.dump();
    EXPECT_EQ(input["cooldown_ms"], 2000);

    const std::size_t before = other->messages.size();
    page->connection->on_message(R"({"type":"tune","input":"squat","field":"cell","step":0,"constraint":0,"value":[0,16,2,1]})");
    const std::vector<json> seen(other->messages.begin() + static_cast<std::ptrdiff_t>(before), other->messages.end());
    std::vector<std::string> types;
    for (const json& m : seen) types.push_back(m["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{"config", "checks", "tune"}));
    EXPECT_EQ(last_of(seen, "config")["inputs"][0]["steps"][0]["cells"][0]["cell"], json::parse("[0, 16, 2, 1]"));
    const json checks = last_of(seen, "checks");
    EXPECT_EQ(checks["rows"][0]["pass"], false) << checks.dump();
    EXPECT_EQ(last_of(seen, "tune")["state"], "applied");
    EXPECT_EQ(last_of(seen, "config")["undo"], 1);
    EXPECT_EQ(last_of(seen, "config")["redo"], 0);
    EXPECT_EQ(host->configuration()->inputs[0].steps[0].constraints[0].cell, (Cell{0, 16, 2, 1}));
    EXPECT_TRUE(host->unsaved());

    const char* commands[] = {
        R"({"type":"tune","input":"squat","field":"cooldown_ms","value":400})",
        R"({"type":"tune","input":"squat","field":"max_duration_ms","value":3000})",
        R"({"type":"tune","input":"squat","field":"mirror","value":true})",
        R"({"type":"tune","input":"squat","field":"action_mode","value":"hold"})",
        R"({"type":"tune","input":"squat","field":"hold_ms","step":0,"value":250})",
    };
    for (const char* command : commands) {
        page->connection->on_message(command);
        EXPECT_EQ(page->messages.back()["state"], "applied") << command << page->messages.back().dump();
    }
    const Motion& tuned = host->configuration()->inputs[0];
    EXPECT_EQ(tuned.cooldown_ms, 400);
    EXPECT_EQ(tuned.max_duration_ms, 3000);
    EXPECT_TRUE(tuned.mirror);
    EXPECT_EQ(tuned.action_mode, ActionMode::hold);
    EXPECT_EQ(tuned.steps[0].hold_ms, 250);
    EXPECT_EQ(test::slurp(config.string()), original);

    ASSERT_TRUE(host->save());
    const test::RunResult checked = test::run_orv("check " + config.string());
    EXPECT_EQ(checked.status, 0) << checked.err;
    const json saved = json::parse(test::slurp(config.string()))["inputs"][0];
    EXPECT_EQ(saved["cooldown_ms"], 400);
    EXPECT_EQ(saved["max_duration_ms"], 3000);
    EXPECT_EQ(saved["mirror"], true);
    EXPECT_EQ(saved["action_mode"], "hold");
    EXPECT_EQ(saved["steps"][0]["hold_ms"], 250);
    EXPECT_EQ(saved["steps"][0]["constraints"][0]["cell"], json::parse("[0, 16, 2, 1]"));
}

// What the library refuses in the file it refuses here, with its own message naming the place, and the
// configuration in use stays as it was; so does an input, step or constraint that is not there.
TEST_F(LiveHostTest, ATunedValueTheLibraryRefusesIsRefusedWithItsMessageAndChangesNothing) {
    auto host = make_host();
    auto page = connect(*host);
    const Configuration before = *host->configuration();
    const struct {
        std::string command;
        std::string reason;
    } cases[] = {
        {R"({"type":"tune","input":"squat","field":"cooldown_ms","value":20000})",
         "squat.json: inputs[0].cooldown_ms: Expected a bounded integer (allowed: 0 to 10000)"},
        {R"({"type":"tune","input":"squat","field":"max_duration_ms","value":-1})",
         "inputs[0].max_duration_ms: Integer out of range (allowed: 0 to 10000)"},
        {R"({"type":"tune","input":"squat","field":"hold_ms","step":0,"value":1001})",
         "inputs[0].steps[0].hold_ms: Expected a bounded integer (allowed: 0 to 1000)"},
        {R"({"type":"tune","input":"squat","field":"hold_ms","step":0,"value":99999999999})",
         "inputs[0].steps[0].hold_ms: Expected a bounded integer (allowed: 0 to 1000)"},
        {R"({"type":"tune","input":"squat","field":"action_mode","value":"toggle"})",
         "inputs[0].action_mode: Unknown option: toggle (allowed: single_press, hold, repeat)"},
        {R"({"type":"tune","input":"squat","field":"cell","step":0,"constraint":0,"value":[18,0,1,1]})",
         "inputs[0].steps[0].constraints[0].cell[0]: Expected a bounded integer (allowed: -9 to 17)"},
        {R"({"type":"tune","input":"squat","field":"cell","step":0,"constraint":0,"value":[0,0,0,1]})",
         "inputs[0].steps[0].constraints[0].cell[2]: Integer out of range (allowed: 1 to 27)"},
        {R"({"type":"tune","input":"nobody","field":"cooldown_ms","value":1})", "there is no input nobody"},
        {R"({"type":"tune","input":"squat","field":"hold_ms","step":1,"value":1})", "squat has no step 1"},
        {R"({"type":"tune","input":"squat","field":"cell","step":0,"constraint":1,"value":[0,0,1,1]})",
         "step down of squat has no constraint 1"},
    };
    for (const auto& c : cases) {
        page->connection->on_message(c.command);
        const json& answer = page->messages.back();
        ASSERT_EQ(answer["type"], "tune") << c.command << answer.dump();
        EXPECT_EQ(answer["state"], "refused") << c.command;
        EXPECT_NE(answer["message"].get<std::string>().find(c.reason), std::string::npos) << answer.dump();
        EXPECT_EQ(answer["field"], json::parse(c.command)["field"]);
    }
    // The library's validation, beyond reading: a hold needs a final shortcut, and the input types text.
    page->connection->on_message(R"({"type":"bind","input":"squat","text":"hi"})");
    const std::size_t configs = count_of(page->messages, "config");
    page->connection->on_message(R"({"type":"tune","input":"squat","field":"action_mode","value":"hold"})");
    EXPECT_EQ(page->messages.back()["state"], "refused");
    EXPECT_NE(page->messages.back()["message"].get<std::string>().find("Hold requires a final shortcut"), std::string::npos)
        << page->messages.back().dump();
    EXPECT_EQ(count_of(page->messages, "config"), configs);  // nothing changed, nothing sent
    page->connection->on_message(R"({"type":"undo"})");
    EXPECT_EQ(*host->configuration(), before);
    EXPECT_FALSE(host->unsaved());
}

// Undo and redo walk through every change made in memory (tuned values, keys, a recorded input), each
// live at once with the checks run again; a new change drops what was undone; Save keeps the history and
// Reload forgets it.
TEST_F(LiveHostTest, UndoAndRedoWalkThroughTheChangesSaveKeepsThemAndReloadForgetsThem) {
    keep_squat_recording(config);
    auto host = make_host();
    auto page = connect(*host);
    const Configuration start = *host->configuration();
    // What can be undone and redone, as the last configuration sent says.
    const auto history = [&page] {
        const json sent = last_of(page->messages, "config");
        return sent.is_null() ? json::array({0, 0}) : json::array({sent["undo"], sent["redo"]});
    };
    const auto passes = [&page] { return last_of(page->messages, "checks")["rows"][0]["pass"]; };
    page->connection->on_message(R"({"type":"undo"})");  // nothing to undo yet
    EXPECT_EQ(history(), json::parse("[0, 0]"));
    EXPECT_EQ(*host->configuration(), start);

    page->connection->on_message(R"({"type":"tune","input":"squat","field":"cooldown_ms","value":400})");
    page->connection->on_message(R"({"type":"tune","input":"squat","field":"cell","step":0,"constraint":0,"value":[0,16,2,1]})");
    page->connection->on_message(R"({"type":"bind","input":"squat","code":"KeyJ","control":false,"alt":false,"shift":false,"meta":false})");
    EXPECT_EQ(history(), json::parse("[3, 0]"));
    EXPECT_EQ(passes(), false);

    page->connection->on_message(R"({"type":"undo"})");
    EXPECT_EQ(host->configuration()->inputs[0].keyboard, start.inputs[0].keyboard);
    EXPECT_EQ(last_of(page->messages, "config")["inputs"][0]["keys"], "down");
    page->connection->on_message(R"({"type":"undo"})");
    EXPECT_EQ(host->configuration()->inputs[0].steps[0].constraints[0].cell, start.inputs[0].steps[0].constraints[0].cell);
    EXPECT_EQ(passes(), true);
    EXPECT_EQ(history(), json::parse("[1, 2]"));
    page->connection->on_message(R"({"type":"redo"})");
    EXPECT_EQ(host->configuration()->inputs[0].steps[0].constraints[0].cell, (Cell{0, 16, 2, 1}));
    EXPECT_EQ(passes(), false);
    EXPECT_EQ(history(), json::parse("[2, 1]"));

    // A new change drops the key binding that was undone.
    page->connection->on_message(R"({"type":"tune","input":"squat","field":"hold_ms","step":0,"value":100})");
    EXPECT_EQ(history(), json::parse("[3, 0]"));
    page->connection->on_message(R"({"type":"redo"})");
    EXPECT_EQ(host->configuration()->inputs[0].keyboard, start.inputs[0].keyboard);

    // Saved, the changes can still be undone, which makes the configuration in memory differ from the file.
    ASSERT_TRUE(host->save());
    const std::string saved = test::slurp(config.string());
    EXPECT_FALSE(host->unsaved());
    page->connection->on_message(R"({"type":"undo"})");
    EXPECT_EQ(host->configuration()->inputs[0].steps[0].hold_ms, 0);
    EXPECT_TRUE(host->unsaved());
    page->connection->on_message(R"({"type":"redo"})");
    EXPECT_FALSE(host->unsaved());  // back to what the file holds
    EXPECT_EQ(test::slurp(config.string()), saved);
    // A page that connects now is told what can be undone.
    auto later = connect(*host);
    EXPECT_EQ(later->messages.front()["undo"], 3);
    EXPECT_EQ(later->messages.front()["redo"], 0);

    // A recorded input is a change like the others.
    record_uppercut(*page->connection);
    ASSERT_EQ(host->configuration()->inputs.size(), 2u);
    page->connection->on_message(R"({"type":"undo"})");
    EXPECT_EQ(host->configuration()->inputs.size(), 1u);
    EXPECT_FALSE(host->unsaved());

    page->connection->on_message(R"({"type":"reload"})");
    EXPECT_EQ(history(), json::parse("[0, 0]"));
    EXPECT_EQ(json::parse(recorded_document(*host->configuration())), json::parse(recorded_document(load_configuration(config))));
    EXPECT_FALSE(host->undo());
}

// Commands name no path: anything beside the type is refused and nothing is written.
TEST_F(LiveHostTest, ACommandThatNamesAPathIsRefusedAndWritesNothing) {
    std::filesystem::remove(config);
    auto host = make_host();
    auto page = connect(*host);
    const std::vector<std::string> commands = {
        R"({"type":"save","path":"../x"})", R"({"type":"save","path":"/tmp/x"})",
        R"({"type":"record","name":"../x"})", R"({"type":"record","name":"a\u0000b"})",
        R"({"type":"save","name":")" + std::string(5000, 'n') + R"("})", R"({"type":"save/../x"})",
        R"({"type":"tune","input":"squat","field":"cooldown_ms","value":1,"path":"/tmp/x"})"};
    for (const std::string& command : commands) {
        page->connection->on_message(command);
        EXPECT_EQ(page->messages.back()["type"], "error") << command;
    }
    EXPECT_FALSE(host->taking());
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST_F(LiveHostTest, RecordsOneValidSessionAcrossPageReloads) {
    const std::filesystem::path record = directory / "live.jsonl";
    auto host = make_host(record.string());
    const std::vector<std::string> lines = session_lines();
    {
        auto first = connect(*host);
        auto second = connect(*host);  // a second page while the first records: not recorded
        for (std::size_t k = 0; k < 5; ++k) first->connection->on_message(lines[k]);
        for (std::size_t k = 0; k < 3; ++k) second->connection->on_message(lines[k]);
    }
    auto reloaded = connect(*host);
    for (std::size_t k = 0; k < 3; ++k) reloaded->connection->on_message(lines[k]);

    const Session session = load_session(record.string());
    ASSERT_EQ(session.frames.size(), 8u);
    EXPECT_EQ(session.frames[4].packet.timestamp_ms, 800);
    EXPECT_EQ(session.frames[5].packet.timestamp_ms, 1800);  // a second after the last recorded frame
    EXPECT_EQ(session.frames[7].packet.sequence, 8u);
    const orv_packet original = parse_frame(lines[3], &session.frames[2].packet);
    EXPECT_EQ(0, std::memcmp(&session.frames[3].packet, &original, sizeof(orv_packet)));
}

TEST_F(LiveHostTest, AFloodOfBadFramesGetsAFewAnswersAndLogLinesAndACount) {
    auto host = make_host();
    auto page = connect(*host);
    for (int k = 0; k < 5000; ++k) page->connection->on_message("{");
    EXPECT_EQ(host->refused(), 5000u);
    // A few a second (the whole flood takes well under a second here; the bounds allow for a slow run).
    EXPECT_LT(page->messages.size(), 500u);
    EXPECT_LT(log.size(), 250u);
    EXPECT_EQ(page->messages.back()["type"], "error");
    const std::size_t logged = log.size();
    host->report_refusals();
    ASSERT_EQ(log.size(), logged + 1);
    EXPECT_EQ(log.back(), std::to_string(5000 - logged) + " more refused frames not shown one by one");
    page->connection->on_message(session_lines()[0]);
    EXPECT_EQ(page->messages.back()["type"], "frame");
}

// Whatever the JSON library makes of a frame (a number beyond the range of a double anywhere, even under
// an unknown key; a number of 400 digits; invalid UTF-8; deep nesting), the frame is refused with its
// reason and counted, and the page goes on being served.
TEST_F(LiveHostTest, ExoticJsonInAFrameIsRefusedAndThePageIsStillServed) {
    const std::vector<std::string> lines = session_lines();
    std::string in_body = lines[1];
    in_body.replace(in_body.find("[[") + 2, 0, "-1e400,");
    const struct {
        std::string frame;
        std::string reason;
    } cases[] = {
        {"{\"t_ms\":200,\"aspect\":1,\"body\":[],\"x\":1e400}", "invalid JSON at column 42: number overflow parsing '1e400'"},
        {in_body, "number overflow parsing '-1e400'"},
        {"{\"t_ms\":" + std::string(400, '7') + "}", "number overflow parsing '" + std::string(400, '7') + "'"},
        {"{\"t_ms\":200,\"aspect\":1,\"body\":[],\"\xff\":0}", "ill-formed UTF-8 byte"},
        {"{\"t_ms\":200,\"aspect\":1,\"body\":" + std::string(10000, '[') + std::string(10000, ']') + "}",
         "\"body\" must be a list of 33 landmarks"},
    };
    auto host = make_host();
    auto page = connect(*host);
    page->connection->on_message(lines[0]);
    std::size_t frame = 1;
    for (const auto& c : cases) {
        page->connection->on_message(c.frame);
        ++frame;
        const json& answer = page->messages.back();
        ASSERT_EQ(answer["type"], "error") << c.reason;
        const std::string message = answer["message"];
        EXPECT_EQ(message.rfind("frame " + std::to_string(frame) + " refused: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(answer["refused"], frame - 1);
    }
    page->connection->on_message(lines[1]);
    EXPECT_EQ(page->messages.back()["type"], "frame");
    EXPECT_EQ(page->messages.back()["t_ms"], 200);
    EXPECT_EQ(host->refused(), std::size(cases));
}

// A configuration with a number beyond the range of a double, at start or on reload, is refused with its
// place in the file, as every orv command says it, and the pages are served; so is a recording to continue.
TEST_F(LiveHostTest, AnOutOfRangeNumberInTheConfigurationOrTheRecordingIsRefusedWithItsPlace) {
    const std::string squat = test::slurp(config);
    std::string huge = squat;
    huge.replace(huge.find("[ 40 ]"), 6, "[ 1e400 ]");
    const std::string expected = config.string() + ": line 8, column 43: number overflow parsing '1e400'";

    test::write_text(config, huge);
    {
        auto host = make_host();
        auto page = connect(*host);
        EXPECT_EQ(page->messages[0]["error"], expected);
        page->connection->on_message(session_lines()[0]);
        EXPECT_EQ(page->messages.back()["type"], "frame");
    }
    test::write_text(config, squat);
    auto host = make_host();
    auto page = connect(*host);
    test::write_text(config, huge);
    std::filesystem::last_write_time(config, std::filesystem::last_write_time(config) + std::chrono::seconds(1));
    ASSERT_TRUE(host->poll_configuration());
    EXPECT_EQ(page->messages.back()["error"], expected);
    page->connection->on_message(session_lines()[0]);
    EXPECT_EQ(page->messages.back()["waits"][0]["id"], "squat");  // the page keeps what it had

    test::write_text(config, squat);
    const std::filesystem::path record = directory / "live.jsonl";
    test::write_text(record, session_lines()[0] + "\n{\"t_ms\":1e400}\n");
    LiveSettings settings;
    settings.config_path = config.string();
    settings.record_path = record.string();
    settings.record_append = true;
    try {
        LiveHost appending(settings);
        ADD_FAILURE() << "continued a recording with a refused line";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot continue the recording: " + record.string() +
                                             ":2: invalid JSON at column 13: number overflow parsing '1e400'");
    }
}

int open_descriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

// A configuration file replaced by a directory, again and again: each reload is refused, and none keeps
// a descriptor open.
TEST_F(LiveHostTest, AConfigurationSwappedForADirectoryLeaksNoDescriptor) {
    const std::string squat = test::slurp(config);
    auto host = make_host();
    auto page = connect(*host);
    const int before = open_descriptors();
    for (int swap = 0; swap < 50; ++swap) {
        std::filesystem::remove_all(config);
        if (swap % 2 == 0) {
            std::filesystem::create_directory(config);
        } else {
            test::write_text(config, squat);
        }
        std::filesystem::last_write_time(config, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(swap + 1));
        ASSERT_TRUE(host->poll_configuration()) << swap;
        EXPECT_EQ(page->messages.back()["error"].is_null(), swap % 2 == 1) << page->messages.back().dump();
    }
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_NE(log.at(log.size() - 2).find("cannot open configuration: Is a directory"), std::string::npos) << log.at(log.size() - 2);
}

// A reload that fails because no descriptor is free is no verdict on the file: the pages keep their
// configuration, and the next poll once descriptors are free again reads the new one.
TEST_F(LiveHostTest, AReloadThatFoundNoFreeDescriptorIsTriedAgain) {
    if (orv::test::address_sanitizer) {
        // The sanitizers' runtime tests memory it reports on through a pipe: with no descriptor free it
        // takes every object for invalid.
        GTEST_SKIP() << "needs a process without sanitizers, whose runtime opens descriptors of its own";
    }
    auto host = make_host();
    auto page = connect(*host);
    std::string renamed = test::slurp(config);
    renamed.replace(renamed.find("\"squat\""), 7, "\"crouch\"");
    test::write_text(config, renamed);
    std::filesystem::last_write_time(config, std::filesystem::last_write_time(config) + std::chrono::seconds(1));
    const std::size_t answers = page->messages.size();

    rlimit limits{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit none_free = limits;
    none_free.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_free), 0);
    const bool reloaded = host->poll_configuration();
    const bool again = host->poll_configuration();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);
    EXPECT_FALSE(reloaded);
    EXPECT_FALSE(again);
    EXPECT_EQ(page->messages.size(), answers);  // nothing refused, nothing sent
    ASSERT_EQ(log.size(), 1u);                   // said once, not at every poll
    EXPECT_EQ(log[0], config.string() + ": cannot open configuration: Too many open files; trying again");

    ASSERT_TRUE(host->poll_configuration());
    EXPECT_TRUE(page->messages.back()["error"].is_null());
    EXPECT_EQ(page->messages.back()["inputs"][0]["id"], "crouch");
    EXPECT_FALSE(host->poll_configuration());
}

// --record never replaces a file: not an existing session (unless asked to continue it), and never the
// configuration, whatever the options say.
TEST_F(LiveHostTest, RecordingRefusesAnExistingFileAndTheConfiguration) {
    const std::filesystem::path existing = directory / "keep.jsonl";
    const std::string kept = session_lines()[0] + "\n";
    test::write_text(existing, kept);
    const std::string config_text = test::slurp(config);
    struct Case {
        std::filesystem::path path;
        bool append;
        const char* message;
    };
    for (const Case& c : {Case{existing, false, "exists already; record into a new file, or give --append"},
                          Case{config, false, "is the configuration file"},
                          Case{config, true, "is the configuration file"},
                          Case{directory / "." / "squat.json", true, "is the configuration file"}}) {
        LiveSettings settings;
        settings.config_path = config.string();
        settings.record_path = c.path.string();
        settings.record_append = c.append;
        try {
            LiveHost host(settings);
            ADD_FAILURE() << c.path << " was opened for recording";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(test::slurp(existing), kept);
    EXPECT_EQ(test::slurp(config), config_text);

    LiveSettings settings;
    settings.config_path = config.string();
    settings.record_path = (directory / "no-such-directory" / "live.jsonl").string();
    try {
        LiveHost host(settings);
        ADD_FAILURE() << "recorded into a missing directory";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-directory does not exist"), std::string::npos) << e.what();
    }
}

TEST_F(LiveHostTest, AppendingContinuesAnExistingRecordingAsOneSession) {
    const std::filesystem::path record = directory / "live.jsonl";
    const std::vector<std::string> lines = session_lines();
    {
        auto host = make_host(record.string());
        auto page = connect(*host);
        for (std::size_t k = 0; k < 5; ++k) page->connection->on_message(lines[k]);
    }
    const std::string first_run = test::slurp(record);
    LiveSettings settings;
    settings.config_path = config.string();
    settings.record_path = record.string();
    settings.record_append = true;
    {
        LiveHost host(settings);
        host.set_log([this](const std::string& line) { log.push_back(line); });
        auto page = connect(host);
        for (std::size_t k = 0; k < 3; ++k) page->connection->on_message(lines[k]);
    }
    const std::string both = test::slurp(record);
    EXPECT_EQ(both.substr(0, first_run.size()), first_run);
    const Session session = load_session(record.string());
    ASSERT_EQ(session.frames.size(), 8u);
    EXPECT_EQ(session.frames[5].packet.timestamp_ms, 1800);  // a second after the earlier run's last frame
    EXPECT_EQ(session.frames[7].packet.sequence, 8u);

    // A file that is not a session is not continued (its lines would make the whole file unreadable).
    const std::filesystem::path other = directory / "notes.txt";
    test::write_text(other, "shopping list\n");
    settings.record_path = other.string();
    EXPECT_THROW(LiveHost host(settings), std::runtime_error);
    EXPECT_EQ(test::slurp(other), "shopping list\n");
}

// The events a page was answered with, as replay prints them, its times moved by shift_ms.
std::vector<std::string> answered_events(const std::vector<json>& messages, std::int64_t shift_ms = 0) {
    std::vector<std::string> events;
    for (const json& m : messages) {
        if (m["type"] != "frame") continue;
        for (const json& e : m["events"]) {
            events.push_back(nlohmann::ordered_json{{"t_ms", m["t_ms"].get<std::int64_t>() + shift_ms}, {"event", e["id"]},
                                                    {"action", e["action"]}}.dump());
        }
    }
    return events;
}

// Sequence numbers near the largest, sent by a first page or left in a continued file, never wrap: a file
// with no room left is not continued, and a file live writes replays with the events live counted.
TEST_F(LiveHostTest, SequenceNumbersNearTheLargestNeverWrapAndReplayAgreesWithLive) {
    const std::vector<std::string> lines = session_lines();
    const std::string text = configuration_text(config.string());
    const std::filesystem::path record = directory / "live.jsonl";
    const auto near_end = [](std::uint64_t sequence) {
        return "{\"t_ms\":0,\"sequence\":" + std::to_string(sequence) + ",\"aspect\":1,\"body\":[]}\n";
    };
    LiveSettings settings;
    settings.config_path = config.string();
    settings.record_path = record.string();
    settings.record_append = true;

    // --append after a file ending at 2^64 - 2: refused, the file as it was.
    test::write_text(record, near_end(UINT64_MAX - 1));
    EXPECT_THROW(LiveHost host(settings), std::runtime_error);
    EXPECT_EQ(test::slurp(record), near_end(UINT64_MAX - 1));

    // A first page whose frame is numbered 2^64 - 2, then a page numbering from 1, into a new file.
    std::filesystem::remove(record);
    std::vector<json> live;
    {
        auto host = make_host(record.string());
        {
            auto first = connect(*host);
            std::string huge = near_end(UINT64_MAX - 1);
            huge.pop_back();
            first->connection->on_message(huge);
        }
        auto second = connect(*host);
        for (const std::string& line : lines) second->connection->on_message(line);
        live = second->messages;
    }
    ReplayStats stats;
    const std::vector<std::string> replayed = replay(config.string(), text, load_session(record.string()), {true, 0}, &stats);
    EXPECT_EQ(stats.ignored, 0u);
    EXPECT_EQ(replayed, answered_events(live, 1000));  // the second page follows a second after the first
    EXPECT_FALSE(replayed.empty());

    // --append after a file whose numbers leave room: the page's frames follow, and replay counts them all.
    test::write_text(record, near_end(UINT64_MAX - (std::uint64_t{1} << 33)));
    {
        LiveHost host(settings);
        auto page = connect(host);
        for (const std::string& line : lines) page->connection->on_message(line);
        live = page->messages;
    }
    ReplayStats appended;
    EXPECT_EQ(replay(config.string(), text, load_session(record.string()), {true, 0}, &appended), answered_events(live, 1000));
    EXPECT_EQ(appended.ignored, 0u);
}

// A page whose times end at the largest time stamp, then a page starting again at 0: moving the second
// page after the first would pass the largest time, so the recording ends there, with a message, and
// the file still replays.
TEST_F(LiveHostTest, ATimeShiftPastTheLargestTimeEndsTheRecordingWithAMessage) {
    const std::filesystem::path record = directory / "live.jsonl";
    auto host = make_host(record.string());
    const std::vector<std::string> lines = session_lines();
    std::string last = lines[0];
    last.replace(last.find("\"t_ms\":0"), 8, "\"t_ms\":9223372036854775807");
    {
        auto first = connect(*host);
        first->connection->on_message(last);
        ASSERT_EQ(first->messages.back()["type"], "frame");
    }
    auto second = connect(*host);
    for (std::size_t k = 0; k < 3; ++k) second->connection->on_message(lines[k]);
    EXPECT_EQ(second->messages.back()["type"], "frame");  // the page is still served
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("recording stopped"), std::string::npos) << log.back();
    EXPECT_NE(log.back().find("passes the largest time stamp"), std::string::npos) << log.back();
    const Session session = load_session(record.string());
    ASSERT_EQ(session.frames.size(), 1u);
    EXPECT_EQ(session.frames[0].packet.timestamp_ms, INT64_MAX);
    EXPECT_NO_THROW(replay(config.string(), configuration_text(config.string()), session, {true, 0}));
}

}  // namespace
}  // namespace orv::host
