// Every message of the page protocol built as the server builds it and compared with its recorded example
// in web/protocol/, which web/test/protocol.test.mjs reads through the page's side. After a deliberate
// change of a message, ORV_WRITE_PROTOCOL_EXAMPLES=1 writes the examples anew from what is built.
#include "host/live/protocol.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/driver/configuration_file.hpp"
#include "host/session/session.hpp"
#include "support/tool_run.hpp"

namespace orv::host {
namespace {

using nlohmann::json;

const std::filesystem::path examples = std::filesystem::path(ORV_SOURCE_DIR) / "web/protocol";

void expect_example(const std::string& name, const std::string& built) {
    const std::filesystem::path file = examples / (name + ".json");
    if (std::getenv("ORV_WRITE_PROTOCOL_EXAMPLES") != nullptr) {
        std::ofstream(file, std::ios::binary) << nlohmann::ordered_json::parse(built).dump(2) << '\n';
    }
    EXPECT_EQ(json::parse(built), json::parse(test::slurp(file.string()))) << name << ": built\n" << json::parse(built).dump(2);
}

// The library's refusal of a configuration that is not JSON.
std::string refusal() {
    try {
        Driver driver("broken.json", "{");
    } catch (const std::exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "the broken configuration was taken";
    return "";
}

Driver example_driver(const std::string& example) {
    const std::string path = test::source_path(example);
    return Driver(path, configuration_text(path));
}

TEST(PageProtocol, EveryServerMessageIsItsRecordedExample) {
    const Driver squat = example_driver("examples/squat/squat.json");
    const Driver fist = example_driver("examples/fist/fist.json");
    const std::string refused = refusal();
    expect_example("hello", hello_message({"examples/squat/squat.json", &squat.configuration(), ""}, {nullptr, "print"}));
    expect_example("config", config_message({"examples/fist/fist.json", &fist.configuration(), "", 2, 1}));
    expect_example("config_refused", config_message({"broken.json", nullptr, refused}));

    // The answer to the frame where the first squat fires.
    Driver driver = example_driver("examples/squat/squat.json");
    std::string answer;
    for (const SessionFrame& frame : load_session(test::source_path("examples/squat/squats.jsonl")).frames) {
        const FrameReport& report = driver.feed(frame.packet);
        if (!report.events.empty()) {
            // A page that drives a pointer, halfway through a dwell click.
            PointerState pointer;
            pointer.placed = true;
            pointer.frozen = false;
            pointer.why = "";
            pointer.x = 0.25;
            pointer.y = 0.75;
            pointer.dwell_progress = 0.5;
            answer = frame_answer(report, driver, 250, true, &pointer);
            break;
        }
    }
    ASSERT_FALSE(answer.empty());
    expect_example("frame", answer);
    // And the first one after the calibration that waits on a region, said in words.
    Driver waiting = example_driver("examples/squat/squat.json");
    answer.clear();
    for (const SessionFrame& frame : load_session(test::source_path("examples/squat/squats.jsonl")).frames) {
        const FrameReport& report = waiting.feed(frame.packet);
        if (report.calibrated && !report.explanations.empty() && !report.explanations[0].constraints.empty()) {
            answer = frame_answer(report, waiting, 180);
            break;
        }
    }
    ASSERT_FALSE(answer.empty());
    expect_example("frame_waiting", answer);
    expect_example("picture", picture_message("movement_1", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)"));

    expect_example("profile", profile_message("browse.profile.json", "firefox", "browse.json", "firefox is focused"));
    expect_example("save", save_message("refused", "new.json changed on disk since it was loaded: Reload takes it (dropping what was not saved)"));
    CheckRow own{"movement_1.jsonl", "movement_1", {"movement_1", "squat"}, {"squat"}, false, "fails: conflict, also fires squat"};
    CheckRow lookalike{"lookalike_1.jsonl", "", {}, {}, true, "passes: fires nothing"};
    expect_example("checks", checks_message({lookalike, own}));
    expect_example("binding", binding_message("bound", "movement_1", "control+a", ""));
    TuneRequest tuned{"squat", "cooldown_ms", std::nullopt, std::nullopt, "20000"};
    expect_example("tune", tune_message("refused", tuned, "squat.json: inputs[0].cooldown_ms: Expected a bounded integer (allowed: 0 to 10000)"));
    expect_example("recording", recording_message("added", "movement_1", "new.json.sessions/movement_1.jsonl", ""));

    const orv_packet page = read_page_frame(test::slurp((examples / "page_frame.json").string()), nullptr);
    expect_example("frame_refused", refused_frame_answer(page, refused, 40, false));
    try {
        read_page_frame("not json", nullptr);
        ADD_FAILURE() << "took a frame that is not JSON";
    } catch (const SessionError& e) {
        expect_example("error", error_message(std::string("frame 1 refused: ") + e.what(), 1));
    }
}

// The real squats without a still lead-in: from the first squat, made while she was still being measured,
// the answers name it and advise standing still, until calibration has finished.
TEST(PageProtocol, TheAnswersNameAMovementMadeWhileCalibrating) {
    Driver driver = example_driver("examples/squat/squat.json");
    std::vector<json> answers;
    for (const SessionFrame& frame : load_session(test::source_path("examples/squat/squats.jsonl")).frames) {
        answers.push_back(json::parse(frame_answer(driver.feed(frame.packet), driver, 0)));
    }
    for (const json& answer : answers) {
        const std::int64_t t = answer["t_ms"];
        const bool named = t >= 1600 && !answer["calibrated"].get<bool>();
        EXPECT_EQ(answer["not_counted"], named ? json("squat") : json(nullptr)) << t;
        if (named) {
            EXPECT_EQ(answer["advice"], "that squat was not counted: stand still first until calibrated") << t;
        }
    }
    EXPECT_TRUE(answers.back()["calibrated"].get<bool>());
}

// The page's frame, as web/protocol.js builds it from a recorded tracker result: the whole body with world
// coordinates and both hands.
TEST(PageProtocol, ThePagesFrameExampleIsTaken) {
    const orv_packet page = read_page_frame(test::slurp((examples / "page_frame.json").string()), nullptr);
    EXPECT_EQ(page.timestamp_ms, 0);
    EXPECT_EQ(page.sequence, 1u);
    EXPECT_EQ(page.hand_count, 2u);
    EXPECT_EQ(page.body[11].world_flag, 1.0f);
}

// The page's commands as web/protocol.js builds them, and what is not one: a frame, an unknown command.
TEST(PageProtocol, ThePagesCommandsAreTakenAndFramesAreNotCommands) {
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_record.json").string())), PageCommand::record);
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_stop.json").string())), PageCommand::stop);
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_lookalike.json").string())), PageCommand::lookalike);
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_save.json").string())), PageCommand::save);
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_reload.json").string())), PageCommand::reload);
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_frame.json").string())), PageCommand::none);
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_bind.json").string())), PageCommand::bind);
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_tune.json").string())), PageCommand::tune);
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_undo.json").string())), PageCommand::undo);
    EXPECT_EQ(read_page_command(test::slurp((examples / "page_redo.json").string())), PageCommand::redo);
    for (const char* text : {R"({"type":"erase"})", R"({"type":3})", R"({"type":"save","x":1})", R"({"type":"record")"}) {
        EXPECT_THROW(read_page_command(text), SessionError) << text;
    }
}

// The bind command as web/protocol.js builds it, and the ones that are not well formed.
TEST(PageProtocol, TheBindCommandIsReadAndMalformedOnesRefused) {
    const KeyRequest key = read_key_request(test::slurp((examples / "page_bind.json").string()));
    EXPECT_EQ(key.input, "movement_1");
    EXPECT_EQ(key.code, "KeyA");
    EXPECT_TRUE(key.control);
    EXPECT_FALSE(key.alt || key.shift || key.meta || key.is_text);
    const KeyRequest text = read_key_request(test::slurp((examples / "page_bind_text.json").string()));
    EXPECT_TRUE(text.is_text);
    EXPECT_EQ(text.text, "hi");
    for (const char* bad : {R"({"type":"bind"})", R"({"type":"bind","input":1,"text":"a"})",
                            R"({"type":"bind","input":"a","code":"KeyA"})",
                            R"({"type":"bind","input":"a","code":"KeyA","control":1,"alt":false,"shift":false,"meta":false})",
                            R"({"type":"bind","input":"a","text":"x","path":"/etc"})"}) {
        EXPECT_THROW(read_key_request(bad), SessionError) << bad;
    }
}

// The tune command as web/protocol.js builds it for a region dragged on the grid, and the ones that are
// not well formed: the value's kind is the protocol's to check, its range the library's.
TEST(PageProtocol, TheTuneCommandIsReadAndMalformedOnesRefused) {
    const TuneRequest cell = read_tune_request(test::slurp((examples / "page_tune.json").string()));
    EXPECT_EQ(cell.input, "squat");
    EXPECT_EQ(cell.field, "cell");
    EXPECT_EQ(cell.step, 0u);
    EXPECT_EQ(cell.constraint, 0u);
    EXPECT_EQ(json::parse(cell.value), json::parse("[-9, 8, 27, 11]"));
    const TuneRequest far = read_tune_request(R"({"type":"tune","input":"squat","field":"cooldown_ms","value":20000})");
    EXPECT_EQ(far.value, "20000");
    EXPECT_FALSE(far.step.has_value());
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"({"type":"tune","field":"cooldown_ms","value":1})", "\"input\" must be a string"},
        {R"({"type":"tune","input":"squat","field":"name","value":"x"})", "\"field\" must be one of"},
        {R"({"type":"tune","input":"squat","field":"cooldown_ms","value":"400"})", "cooldown_ms must be an integer"},
        {R"({"type":"tune","input":"squat","field":"cooldown_ms","value":1.5})", "cooldown_ms must be an integer"},
        {R"({"type":"tune","input":"squat","field":"mirror","value":1})", "mirror must be true or false"},
        {R"({"type":"tune","input":"squat","field":"action_mode","value":2})", "action_mode must be a string"},
        {R"({"type":"tune","input":"squat","field":"cell","step":0,"constraint":0,"value":[1,2,3]})", "four integers"},
        {R"({"type":"tune","input":"squat","field":"hold_ms","value":100})", "hold_ms names its step"},
        {R"({"type":"tune","input":"squat","field":"cooldown_ms","step":0,"value":100})", "cooldown_ms names no step"},
        {R"({"type":"tune","input":"squat","field":"hold_ms","step":-1,"value":100})", "\"step\" must be a count from 0"},
        {R"({"type":"tune","input":"squat","field":"cell","step":0,"value":[0,0,1,1]})", "names its constraint"},
        {R"({"type":"tune","input":"squat","field":"hold_ms","step":0,"constraint":0,"value":1})", "only a cell names a constraint"},
        {R"({"type":"tune","input":"squat","field":"mirror"})", "holds a \"value\""},
        {R"({"type":"tune","input":"squat","field":"mirror","value":true,"path":"/etc"})", "alone"},
        {R"({"type":"tune")", "invalid command"},
    };
    for (const auto& c : cases) {
        try {
            read_tune_request(c.text);
            ADD_FAILURE() << "took " << c.text;
        } catch (const SessionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace orv::host
