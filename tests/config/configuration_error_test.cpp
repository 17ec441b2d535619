/*
 * Breaks a valid configuration document in one chosen way per case and checks that the
 * ConfigurationError raised says where it failed. Each table case patches a fresh copy of the base
 * document, which is dumped to text and given to parse_configuration, so reading, validation and
 * the document layer are all reached through the same call. The error must give the path, the
 * message and the permitted options, and still be catchable as the exception type it had without a
 * place. Separate tests cover the landmark catalogue, a configuration built in code and a document
 * that is not an object.
 */
#include "config/configuration_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.hpp"
#include "config/motion_validation.hpp"
#include "sample_configurations.hpp"

namespace orv {
namespace {

using nlohmann::json;

// One input with two steps; the second step holds two constraints, one with a finger condition.
json base_document() {
    // The cases address this text by position, so inserting or reordering a step or constraint
    // moves their targets. For example /inputs/0/steps/1/constraints/1 is constraint "b", the one
    // with a finger condition, and several cases rely on "up" and "a" being in different steps.
    return json::parse(R"({
        "schema_version": 2,
        "inputs": [ {
            "id": "wave", "name": "Wave", "action": "wave",
            "keyboard": [ { "keys": [ 32 ] } ],
            "recordings": [ { "landmark": "nose", "points": [ [1, 2], [3, 4] ] } ],
            "steps": [
                { "id": "raise",
                  "constraints": [ { "id": "up", "landmark": "right_hand", "cell": [2, -3],
                                     "type": "required", "priority": "high" } ] },
                { "id": "hold",
                  "constraints": [
                      { "id": "a", "landmark": "nose", "cell": [0, 0], "type": "required", "priority": "high" },
                      { "id": "b", "landmark": "left_knee", "cell": [0, 0], "type": "required", "priority": "high",
                        "fingers": [ { "hand": "left", "finger": "index", "pose": "closed" } ] } ] }
            ]
        } ]
    })");
}

// Selects how the exception is checked: message means a std::runtime_error whose text matches
// exactly, the other two mean that exception class of the JSON library with a text that merely
// contains the expected part.
enum class Kind { message, type_error, out_of_range };

// Sets the value at the pointer, or removes the key when there is no value.
struct Patch {
    // The two constructors keep "set to null" apart from "remove". A nullptr converts to a JSON
    // null and is stored as a value, as in the Boolean case, while std::nullopt picks the other
    // overload and leaves value empty, as in MissingKey.
    Patch(std::string at, json given) : pointer(std::move(at)), value(std::move(given)) {}
    Patch(std::string at, std::nullopt_t) : pointer(std::move(at)) {}
    std::string pointer;
    std::optional<json> value;
};

struct PlaceCase {
    std::string name;
    std::vector<Patch> patches;
    // Written in the dotted form of the error, such as inputs[0].steps[1], unlike the patches,
    // which use JSON pointers such as /inputs/0/steps/1.
    std::string path;
    std::string message;  // exact, or a part of the JSON library's text
    Kind kind = Kind::message;
    // Compared in every case, so the empty default also asserts that a failure without a list of
    // options reports none.
    std::vector<std::string> allowed = {};
};

void PrintTo(const PlaceCase& place_case, std::ostream* out) { *out << place_case.name; }

class ConfigurationPlace : public ::testing::TestWithParam<PlaceCase> {};

// The failure keeps its type and message and says where in the document it happened.
TEST_P(ConfigurationPlace, NamesWhereTheDocumentFailed) {
    const PlaceCase& c = GetParam();
    json document = base_document();
    // Patches apply in order, and a case may need several before the document fails in the
    // intended way.
    for (const Patch& patch : c.patches) {
        const json::json_pointer pointer(patch.pointer);
        if (patch.value) {
            // Indexing a mutable document by pointer creates what is absent: "/extra" adds a key,
            // and "/inputs/1" extends the array of one input to two.
            document[pointer] = *patch.value;
        } else {
            // Erasing goes through the parent and takes the last token as a key, so only object
            // members can be removed this way. For "/schema_version" the parent is the document
            // itself.
            document[pointer.parent_pointer()].erase(pointer.back());
        }
    }
    try {
        (void)parse_configuration(document.dump());
        // FAIL returns from the test instead of throwing, so the handlers below do not see it.
        FAIL() << "accepted";
    } catch (const ConfigurationError& e) {
        EXPECT_EQ(e.path(), c.path);
        EXPECT_EQ(e.allowed(), c.allowed);
        // Asks the thrown object itself for its std::exception part. Its what() must equal
        // message(), so a handler that knows nothing of places still reports the same text.
        const auto* failure = dynamic_cast<const std::exception*>(&e);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(e.message(), failure->what());
        switch (c.kind) {
            case Kind::message:
                EXPECT_EQ(e.message(), c.message);
                EXPECT_NE(dynamic_cast<const std::runtime_error*>(&e), nullptr);
                break;
            case Kind::type_error:
                // JSON library exceptions do not derive from std::runtime_error, so code that
                // catches them by their own type depends on the thrown object still being one.
                EXPECT_NE(dynamic_cast<const json::type_error*>(&e), nullptr) << e.message();
                EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
                break;
            case Kind::out_of_range:
                EXPECT_NE(dynamic_cast<const json::out_of_range*>(&e), nullptr) << e.message();
                EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
                break;
        }
    } catch (const std::exception& e) {
        // Reached when the exception is not a ConfigurationError, which means that the place was
        // lost on the way out.
        FAIL() << "no place: " << e.what();
    }
}

const std::string input = "/inputs/0";
// Constraint "b" of the base document, which appears in expected paths as
// inputs[0].steps[1].constraints[1].
const std::string second = "/inputs/0/steps/1/constraints/1";
// The order counts, because the lists are compared element by element.
const std::vector<std::string> type_texts{"required", "forbidden", "trigger", "interaction"};

// Builds a case for a JSON library error. It leaves allowed empty, so even an enumeration given a
// number, as in EnumerationNotString, must list no options.
PlaceCase library(std::string name, std::vector<Patch> patches, std::string path, Kind kind, std::string part) {
    return PlaceCase{std::move(name), std::move(patches), std::move(path), std::move(part), kind};
}

// In the braces, pairs that begin with a string become a JSON object and other lists an array, so
// {{"validation_ms", 99}} is an object and {1, 2, 3} an array. For duplicates the path names the
// later element, not the patched one: renaming "up" to "a" is reported at
// steps[1].constraints[0].id. FingerDuplicate differs from the first finger only in its pose, so
// hand and finger alone decide. TooManyTriggers puts one trigger in each step and is reported at
// the input, as the count spans its steps.
INSTANTIATE_TEST_SUITE_P(
    Fields, ConfigurationPlace,
    ::testing::Values(
        // Reading: one failure per kind of field.
        PlaceCase{"UnknownTopLevelKey", {{"/extra", 1}}, "extra", "Unknown configuration field: extra"},
        PlaceCase{"UnknownKeyDeepInside", {{second + "/stray", 1}}, "inputs[0].steps[1].constraints[1].stray",
                  "Unknown configuration field: stray"},
        PlaceCase{"NotAnObject", {{"/tracking", true}}, "tracking", "Expected a JSON object"},
        library("Boolean", {{input + "/mirror", nullptr}}, "inputs[0].mirror", Kind::type_error, "boolean"),
        library("String", {{input + "/id", 7}}, "inputs[0].id", Kind::type_error, "string"),
        library("MissingKey", {{second + "/priority", std::nullopt}}, "inputs[0].steps[1].constraints[1].priority",
                Kind::out_of_range, "key 'priority' not found"),
        library("MissingStepConstraints", {{"/inputs/0/steps/0/constraints", std::nullopt}},
                "inputs[0].steps[0].constraints", Kind::out_of_range, "key 'constraints' not found"),
        PlaceCase{"Enumeration", {{second + "/type", "Required"}}, "inputs[0].steps[1].constraints[1].type",
                  "Unknown option: Required", Kind::message, type_texts},
        PlaceCase{"EnumerationWithDefault", {{input + "/space", "Body"}}, "inputs[0].space",
                  "Unknown option: Body", Kind::message, {"body", "calibrated"}},
        library("EnumerationNotString", {{second + "/type", 0}}, "inputs[0].steps[1].constraints[1].type",
                Kind::type_error, "string"),
        PlaceCase{"FingerEnumeration", {{second + "/fingers/0/finger", "toe"}},
                  "inputs[0].steps[1].constraints[1].fingers[0].finger", "Unknown option: toe", Kind::message,
                  {"thumb", "index", "middle", "ring", "pinky"}},
        PlaceCase{"IntegerBelow", {{"/controls", {{"validation_ms", 99}}}}, "controls.validation_ms",
                  "Integer out of range"},
        PlaceCase{"IntegerAbove", {{input + "/steps/0/hold_ms", 1001}}, "inputs[0].steps[0].hold_ms",
                  "Expected a bounded integer"},
        PlaceCase{"CellElement", {{second + "/cell", {0, 0, 1, 28}}}, "inputs[0].steps[1].constraints[1].cell[3]",
                  "Expected a bounded integer"},
        PlaceCase{"CellLength", {{second + "/cell", {1, 2, 3}}}, "inputs[0].steps[1].constraints[1].cell",
                  "cell must be [x,y] or [x,y,width,height]"},
        PlaceCase{"KeyCode", {{input + "/keyboard/0/keys/0", 0}}, "inputs[0].keyboard[0].keys[0]",
                  "Integer out of range"},
        PlaceCase{"KeyboardAction", {{input + "/keyboard/0/text", "a"}}, "inputs[0].keyboard[0]",
                  "Keyboard action requires keys or text, exclusively"},
        PlaceCase{"BoundedArray", {{input + "/steps", json::object()}}, "inputs[0].steps", "Expected a bounded array"},
        PlaceCase{"InteractionObject", {{second + "/interaction", json::array()}},
                  "inputs[0].steps[1].constraints[1].interaction", "Expected a JSON object"},
        PlaceCase{"RecordedPoint", {{input + "/recordings/0/points/1", {1, true}}}, "inputs[0].recordings[0].points[1]",
                  "Invalid recorded point"},
        // Validation: the refused input, step, constraint or field.
        PlaceCase{"ConstraintId", {{"/inputs/0/steps/0/constraints/0/id", "a"}},
                  "inputs[0].steps[1].constraints[0].id", "Constraint IDs must be unique within an input"},
        PlaceCase{"BindingConflict",
                  {{"/controls", {{"restart", {{"gesture", "v"}, {"hand", "left"}}},
                                  {"record_toggle", {{"gesture", "v"}, {"hand", "left"}}}}}},
                  "controls.record_toggle",
                  "Each hand gesture can control only one action; choose a different binding"},
        PlaceCase{"InputId", {{"/inputs/1", base_document()["inputs"][0]}}, "inputs[1].id",
                  "Input IDs must be nonempty and unique"},
        PlaceCase{"InputParameter", {{input + "/name", std::string(81, 'n')}}, "inputs[0].name",
                  "Invalid input parameters"},
        PlaceCase{"KeyboardValidation", {{input + "/keyboard/0/keys", json::array()}}, "inputs[0].keyboard",
                  "Input wave: A shortcut needs keys only"},
        PlaceCase{"StepCount", {{input + "/steps", json::array()}}, "inputs[0].steps", "Generic inputs need 1..64 steps"},
        PlaceCase{"StepId", {{input + "/steps/1/id", "raise"}}, "inputs[0].steps[1].id", "Invalid step"},
        PlaceCase{"ConstraintCell", {{second + "/cell", {17, 17, 2, 1}}}, "inputs[0].steps[1].constraints[1].cell",
                  "Constraint cell/zone outside the grid"},
        PlaceCase{"FingerDuplicate",
                  {{second + "/fingers/1", {{"hand", "left"}, {"finger", "index"}, {"pose", "extended"}}}},
                  "inputs[0].steps[1].constraints[1].fingers[1]", "Duplicate finger binding in one scope"},
        PlaceCase{"OrderInUnorderedStep", {{second + "/order", 1}}, "inputs[0].steps[1].constraints[1]",
                  "Order groups require an ordered step"},
        PlaceCase{"ToleranceTarget",
                  {{second + "/priority", "low"}, {second + "/tolerance_for", "missing"}},
                  "inputs[0].steps[1].constraints[1].tolerance_for",
                  "Tolerance target must match a High constraint in the same scope"},
        PlaceCase{"TooManyTriggers", {{second + "/type", "trigger"}, {"/inputs/0/steps/0/constraints/0/type", "trigger"}},
                  "inputs[0]", "Too many triggers/constraints"},
        PlaceCase{"RecordedPointOutside", {{input + "/recordings/0/points/1", {18, 0}}},
                  "inputs[0].recordings[0].points[1]", "Recorded point outside grid"},
        // The document layer.
        PlaceCase{"SchemaVersion", {{"/schema_version", 3}}, "schema_version", "schema_version is out of range"},
        library("MissingSchemaVersion", {{"/schema_version", std::nullopt}}, "schema_version", Kind::out_of_range,
                "key 'schema_version' not found")),
    [](const ::testing::TestParamInfo<PlaceCase>& param) { return param.param.name; });

TEST(ConfigurationPlace, UnknownLandmarkListsTheCatalogueNames) {
    json document = base_document();
    document["inputs"][0]["steps"][1]["constraints"][0]["landmark"] = "Left_wrist";
    try {
        (void)parse_configuration(document.dump());
        FAIL() << "accepted";
    } catch (const ConfigurationError& e) {
        EXPECT_EQ(e.message(), "Unknown landmark: Left_wrist");
        EXPECT_EQ(e.path(), "inputs[0].steps[1].constraints[0].landmark");
        // An ASSERT, because front() on an empty list would be undefined.
        ASSERT_EQ(e.allowed().size(), 36u);
        EXPECT_EQ(e.allowed().front(), "head");
        EXPECT_NE(std::find(e.allowed().begin(), e.allowed().end(), "left_wrist"), e.allowed().end());
    }
}

// A configuration built in code names its fields the way the document would.
TEST(ConfigurationPlace, ValidationOfABuiltConfigurationNamesTheField) {
    Configuration configuration = testing::minimal_configuration();
    // In a built configuration a landmark is an index, not a name, and 40 lies beyond the 36 names
    // counted above. The message therefore differs from the one for an unknown name, but the path
    // has the same form.
    configuration.inputs[0].steps[0].constraints[0].landmark = 40;
    try {
        validate(configuration);
        FAIL() << "accepted";
    } catch (const ConfigurationError& e) {
        EXPECT_EQ(e.message(), "Unknown landmark index");
        EXPECT_EQ(e.path(), "inputs[0].steps[0].constraints[0].landmark");
    }
}

TEST(ConfigurationPlace, NonObjectDocumentHasNoPlace) {
    try {
        (void)parse_configuration("[]");
        FAIL() << "accepted";
    } catch (const ConfigurationError& e) {
        // The failure is at the root, so there is no key or index to name. The type error comes
        // from treating an array as an object.
        EXPECT_EQ(e.path(), "");
        EXPECT_NE(dynamic_cast<const json::type_error*>(&e), nullptr);
    }
}

}  // namespace
}  // namespace orv
