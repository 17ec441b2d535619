#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/driver/tracker.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

using nlohmann::json;

// A valid configuration: one input, one step, one constraint, one keyboard action.
json base_document() {
    return json::parse(R"({
        "schema_version": 2,
        "inputs": [ {
            "id": "wave", "name": "Wave", "action": "wave",
            "keyboard": [ { "keys": [ 32 ] } ],
            "steps": [ { "id": "raise", "constraints": [
                { "id": "up", "landmark": "right_hand", "cell": [2, -3], "type": "required", "priority": "high" } ] } ]
        } ]
    })");
}

struct Refusal {
    std::string name;
    std::string text;     // the configuration file
    std::string message;  // what follows "orv: FILE: " on standard error
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

Refusal patched(std::string name, const std::string& pointer, const json& value, std::string message) {
    json document = base_document();
    document[json::json_pointer(pointer)] = value;
    return Refusal{std::move(name), document.dump(4), std::move(message)};
}

class ConfigurationRefusal : public ::testing::TestWithParam<Refusal> {};

// Every command that loads a configuration names the file, the place in the document and the reason;
// the JSON library's own codes never reach the user.
TEST_P(ConfigurationRefusal, NamesFilePlaceAndReason) {
    const Refusal& c = GetParam();
    const std::string path = "/tmp/orv_refusal_" + std::to_string(::getpid()) + "_" + c.name + ".json";
    std::ofstream(path) << c.text;
    const std::string session = source_path("examples/wave/wave.jsonl");
    for (const std::string& command : {"check " + path, "fmt " + path, "replay " + path + " " + session}) {
        const RunResult r = run_orv(command);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err, "orv: " + path + ": " + c.message + "\n") << command;
        EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;
    }
    std::remove(path.c_str());
}

const std::string constraint = "/inputs/0/steps/0/constraints/0";

INSTANTIATE_TEST_SUITE_P(
    Fields, ConfigurationRefusal,
    ::testing::Values(
        patched("UnknownKey", constraint + "/colour", "red",
                "inputs[0].steps[0].constraints[0].colour: Unknown configuration field: colour"),
        patched("UnknownOption", constraint + "/type", "Required",
                "inputs[0].steps[0].constraints[0].type: Unknown option: Required "
                "(allowed: required, forbidden, trigger, interaction)"),
        patched("UnknownOptionWithDefault", "/inputs/0/action_mode", "press",
                "inputs[0].action_mode: Unknown option: press (allowed: single_press, hold, repeat)"),
        patched("OptionNotAString", "/inputs/0/space", 1, "inputs[0].space: type must be string, but is number"),
        patched("BooleanNull", "/tracking", {{"hands", nullptr}}, "tracking.hands: type must be boolean, but is null"),
        patched("IntegerOutOfRange", "/controls", {{"validation_ms", 99}}, "controls.validation_ms: Integer out of range (allowed: 100 to 1000)"),
        patched("CellElement", constraint + "/cell", {2, 18}, "inputs[0].steps[0].constraints[0].cell[1]: Expected a bounded integer (allowed: -9 to 17)"),
        patched("MissingKey", "/inputs/0/steps/0", {{"id", "raise"}},
                "inputs[0].steps[0].constraints: key 'constraints' not found"),
        patched("BoundedArray", "/inputs/0/fingers", "none", "inputs[0].fingers: Expected a bounded array"),
        patched("KeyCode", "/inputs/0/keyboard/0/keys/0", 0, "inputs[0].keyboard[0].keys[0]: Integer out of range (allowed: 1 to 255)"),
        patched("KeyboardValidation", "/inputs/0/keyboard/0/keys", json::array(),
                "inputs[0].keyboard: Input wave: A shortcut needs keys only"),
        patched("ValidationRule", constraint + "/cell", {17, 0, 2, 1},
                "inputs[0].steps[0].constraints[0].cell: Constraint cell/zone outside the grid"),
        patched("SchemaVersion", "/schema_version", 1, "schema_version: schema_version is out of range"),
        Refusal{"SyntaxError", "{\n    \"schema_version\": 2,\n    \"inputs\": [,]\n}\n",
                "line 3, column 16: syntax error while parsing value - unexpected ','; expected '[', '{', or a literal"},
        Refusal{"NotAnObject", "[]", "cannot use at() with array"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return param.param.name; });

TEST(ConfigurationRefusal, UnknownLandmarkListsTheNames) {
    const std::string path = "/tmp/orv_refusal_" + std::to_string(::getpid()) + "_landmark.json";
    json document = base_document();
    document["inputs"][0]["steps"][0]["constraints"][0]["landmark"] = "Nose";
    std::ofstream(path) << document.dump();
    const RunResult r = run_orv("check " + path);
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("orv: " + path + ": inputs[0].steps[0].constraints[0].landmark: Unknown landmark: Nose "
                          "(allowed: head, nose, ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(", left_wrist, "), std::string::npos) << r.err;
}

// A configuration of exactly 1 MiB is the library's to judge; one byte more is refused by its own rule.
TEST(ConfigurationText, OneMebibyteIsReadOneMoreIsRefused) {
    std::string text = slurp(source_path("examples/squat/squat.json"));
    const std::string path = "/tmp/orv_tracker_test_" + std::to_string(::getpid()) + "_mib.json";
    text.resize(1048576, ' ');
    std::ofstream(path) << text;
    EXPECT_EQ(configuration_text(path), text);
    std::ofstream(path, std::ios::app) << ' ';
    try {
        configuration_text(path);
        ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), (path + ": Configuration exceeds 1 MiB").c_str());
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace orv::host::test
