/*
 * Checks how version 2 JSON documents become a Configuration and back. The failure tests patch a
 * base document, pass it to read_v2 and compare the exception with the expected one. The success
 * tests compare the Configuration read, or the document from write_v2, with values built by hand.
 * read_v2 also serves as the reference for read_v2_events, which takes the raw text and reports by
 * its return value whether it could read it. In the same way write_v2 plus the library's dump is
 * the reference for the text and the error of render_v2.
 */
#include "config/json_model.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sample_configurations.hpp"

namespace orv::format::detail {
namespace {

using nlohmann::json;

// A valid document with one input, two steps and three constraints in the second step.
json base_document() {
    // Returns a fresh value on each call, so a test can edit its copy freely. Optional keys such
    // as "tracking", "controls" and "mode" are left out, which lets a patch add them and keeps the
    // defaults in play. The failure table must start from a document that passes, or a case could
    // be refused for something other than its patch.
    return json::parse(R"({
        "schema_version": 2,
        "inputs": [ {
            "id": "wave", "name": "Wave", "action": "wave",
            "steps": [
                { "id": "raise",
                  "constraints": [ { "id": "up", "landmark": "right_hand", "cell": [2, -3],
                                     "type": "required", "priority": "high" } ] },
                { "id": "hold",
                  "constraints": [
                      { "id": "a", "landmark": "nose", "cell": [0, 0], "type": "required", "priority": "high" },
                      { "id": "b", "landmark": "left_hip", "cell": [0, 0], "type": "forbidden", "priority": "high" },
                      { "id": "c", "landmark": "left_knee", "cell": [0, 0], "type": "required", "priority": "high" } ] }
            ]
        } ]
    })");
}

// The parentheses around count and element select the vector constructor that makes count copies;
// braces would build a list from the two values instead. repeated(32, 256) is thus an array of 256
// numbers, each 32.
json repeated(const json& element, std::size_t count) { return json(std::vector<json>(count, element)); }

// Builds count copies of the point [1, 2]. json::array is spelled out so that the pair is an array
// whatever its elements are.
json points(std::size_t count) { return repeated(json::array({1, 2}), count); }

// Selects how ReaderFailure judges the exception: message wants a std::runtime_error with the
// exact text, type_error checks the exception type alone, and out_of_range also looks for a
// fragment inside the library's text.
enum class Failure { message, type_error, out_of_range };

// One change to the base document: set the value at the pointer, or remove it when there is no value.
struct Patch {
    // Two constructors let the table write a new value or std::nullopt in the same place. Overload
    // resolution picks the removing form for std::nullopt, so it is never turned into JSON.
    Patch(std::string at, json given) : pointer(std::move(at)), value(std::move(given)) {}
    Patch(std::string at, std::nullopt_t) : pointer(std::move(at)) {}
    std::string pointer;
    // Empty means removal. A JSON null is a value like others: MirrorNull stores null under
    // "mirror", while MissingInputs takes the key away, and the two lead to different errors.
    std::optional<json> value;
};

// One row of the table below. The name becomes part of the test's name, so it must be unique there
// and made of letters, digits or underscores, as GoogleTest demands. Patches apply in list order
// to the same document.
struct ReaderCase {
    std::string name;
    std::vector<Patch> patches;
    Failure failure;
    std::string message;  // the exact message, or a part of the JSON library's message
};

// GoogleTest finds this function through the namespace of ReaderCase and uses it to print the
// parameter. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ReaderCase& reader_case, std::ostream* out) { *out << reader_case.name; }

// For errors raised as std::runtime_error, by the reader or by the validation that follows it. The
// message must be complete, since it is compared for equality.
ReaderCase refused(std::string name, std::vector<Patch> patches, std::string message) {
    return ReaderCase{std::move(name), std::move(patches), Failure::message, std::move(message)};
}
// The message stays empty because the type_error branch never looks at it.
ReaderCase type_error(std::string name, std::vector<Patch> patches) {
    return ReaderCase{std::move(name), std::move(patches), Failure::type_error, ""};
}
// Takes the bare key and builds the fragment to look for: "hand" becomes "key 'hand' not found".
// The library puts its own prefix with an error id before this, which is why the test searches
// instead of comparing.
ReaderCase missing(std::string name, std::vector<Patch> patches, std::string key) {
    return ReaderCase{std::move(name), std::move(patches), Failure::out_of_range, "key '" + key + "' not found"};
}

// Holds no state; it exists to tie the parameter type to the test body and to the table, which
// both refer to it by name.
class ReaderFailure : public ::testing::TestWithParam<ReaderCase> {};

// Applies the patches, brings the document into the form a parser would deliver, then reads it
// once and checks the exception. Where a case plants two errors, the expected one tells which
// check must come first: with "zz" added and "id" set to 7, the unknown key wins over the wrong
// type.
TEST_P(ReaderFailure, RaisesTheFirstProblemInReadingOrder) {
    const ReaderCase& reader_case = GetParam();
    json document = base_document();
    for (const Patch& patch : reader_case.patches) {
        // A numeric part of the pointer is an index when it meets an array, so "/inputs/0/id"
        // reaches the id of the first input.
        const json::json_pointer pointer(patch.pointer);
        // Asks whether a value was given, not what it is, so null, 0 and an empty array are still
        // stored. Assigning through a pointer creates what is absent on the way:
        // "/controls/validation_ms" first makes the "controls" object, which the base document
        // lacks.
        if (patch.value) {
            document[pointer] = *patch.value;
        } else {
            // Erases by key from the enclosing object, so a removal must name an object member,
            // not an array element. For "/inputs" the parent pointer is empty and stands for the
            // whole document.
            document[pointer.parent_pointer()].erase(pointer.back());
        }
    }
    // Numbers as the parser types them: whole numbers without a sign are unsigned.
    document = json::parse(document.dump());
    // In the branches that use FAIL, the macro records the failure and returns from the test body,
    // so a document that is accepted does not run into the catch blocks.
    switch (reader_case.failure) {
        case Failure::message:
            try {
                read_v2(document);
                FAIL() << "accepted";
            } catch (const nlohmann::json::exception& e) {
                // The library's exceptions derive from std::exception, not std::runtime_error, so
                // the handler below would miss them. Catching them here reports their text instead
                // of ending the test with an unexpected exception.
                FAIL() << "JSON library error: " << e.what();
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), reader_case.message);
            }
            break;
        case Failure::type_error:
            // No text is compared, so the wording of the library's type errors may change without
            // breaking these cases.
            EXPECT_THROW(read_v2(document), nlohmann::json::type_error);
            break;
        case Failure::out_of_range:
            try {
                read_v2(document);
                FAIL() << "accepted";
            } catch (const nlohmann::json::out_of_range& e) {
                // npos would mean that the fragment is absent. Streaming the full text shows which
                // key was really reported.
                EXPECT_NE(std::string(e.what()).find(reader_case.message), std::string::npos) << e.what();
            }
            break;
    }
}

// Pointer prefixes for the patches. They are std::string so that input + "/id" concatenates; two
// literals could not be added.
const std::string input = "/inputs/0";
const std::string constraint = "/inputs/0/steps/0/constraints/0";

// Limits are tested one step outside: validation_ms at 99 and 1001, a cell coordinate at -10 and
// 18. The side decides the message, "Integer out of range" below the minimum and "Expected a
// bounded integer" above the maximum or for a real such as 250.0. FirstStrayKeyInKeyOrder adds
// zeta before alpha yet expects alpha, since the library's default object keeps keys sorted.
// Nested braces become JSON: a list of pairs that each start with a string is an object, other
// lists are arrays. The lambda at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Document, ReaderFailure,
    ::testing::Values(
        refused("CapitalisedKey", {{"/Inputs", json::array()}}, "Unknown configuration field: Inputs"),
        refused("FirstStrayKeyInKeyOrder", {{"/zeta", 1}, {"/alpha", 1}}, "Unknown configuration field: alpha"),
        missing("MissingInputs", {{"/inputs", std::nullopt}}, "inputs"),
        refused("InputsObject", {{"/inputs", json::object()}}, "Expected a bounded array"),
        refused("SixtyFiveInputs", {{"/inputs", repeated(base_document()["inputs"][0], 65)}},
                "Expected a bounded array"),
        refused("TrackingNotObject", {{"/tracking", true}}, "Expected a JSON object"),
        type_error("HandsNotBoolean", {{"/tracking", {{"hands", 1}}}}),
        refused("ControlsStrayKey", {{"/controls", {{"delay", 1}}}}, "Unknown configuration field: delay"),
        refused("ValidationBelowMinimum", {{"/controls/validation_ms", 99}}, "Integer out of range"),
        refused("ValidationAboveMaximum", {{"/controls/validation_ms", 1001}}, "Expected a bounded integer"),
        refused("ValidationReal", {{"/controls/validation_ms", 250.0}}, "Expected a bounded integer"),
        refused("DelayBelow", {{"/controls/post_gesture_delay_ms", 999}}, "Integer out of range"),
        refused("DelayAbove", {{"/controls/post_gesture_delay_ms", 1001}}, "Expected a bounded integer"),
        refused("BindingGesture", {{"/controls/restart", {{"gesture", "wave"}, {"hand", "left"}}}},
                "Unknown option: wave"),
        missing("BindingWithoutHand", {{"/controls/recalibrate", {{"gesture", "v"}}}}, "hand"),
        type_error("IdNotString", {{input + "/id", 7}}),
        missing("InputWithoutAction", {{input + "/action", std::nullopt}}, "action"),
        refused("StrayKeyBeforeContents", {{input + "/zz", 1}, {input + "/id", 7}},
                "Unknown configuration field: zz"),
        refused("KeyboardBeforeSpace", {{input + "/keyboard", "x"}, {input + "/space", "none"}},
                "Expected a bounded array"),
        refused("SpaceOption", {{input + "/space", "Body"}}, "Unknown option: Body"),
        refused("EmptyModeOption", {{input + "/steps/0/mode", ""}}, "Unknown option: "),
        type_error("MirrorNull", {{input + "/mirror", nullptr}}),
        refused("CooldownNull", {{input + "/cooldown_ms", nullptr}}, "Expected a bounded integer"),
        refused("ConstraintsNull", {{input + "/constraints", nullptr}}, "Expected a bounded array"),
        refused("RepeatIntervalBelow", {{input + "/repeat_interval_ms", 19}}, "Integer out of range"),
        refused("MaxDurationAbove", {{input + "/max_duration_ms", 10001}}, "Expected a bounded integer"),
        refused("SixtyFiveSteps", {{input + "/steps", repeated(base_document()["inputs"][0]["steps"][0], 65)}},
                "Expected a bounded array"),
        refused("ThirtyFiveRecordings",
                {{input + "/recordings", repeated({{"landmark", "nose"}, {"points", json::array()}}, 35)}},
                "Expected a bounded array"),
        refused("EmptyKeyboardAction", {{input + "/keyboard", json::array({json::object()})}},
                "Keyboard action requires keys or text, exclusively"),
        refused("KeysAndText", {{input + "/keyboard", {{{"keys", {32}}, {"text", "a"}}}}},
                "Keyboard action requires keys or text, exclusively"),
        refused("KeyCodeZero", {{input + "/keyboard", {{{"keys", {0}}}}}}, "Integer out of range"),
        refused("KeyCode256", {{input + "/keyboard", {{{"keys", {256}}}}}}, "Expected a bounded integer"),
        refused("TooManyKeyCodes", {{input + "/keyboard", {{{"keys", repeated(32, 256)}}}}},
                "Expected a bounded array"),
        // Read as a shortcut without keys; only validation refuses it.
        refused("EmptyKeysReachValidation", {{input + "/keyboard", {{{"keys", json::array()}}}}},
                "Input wave: A shortcut needs keys only"),
        missing("StepWithoutConstraints", {{input + "/steps/0/constraints", std::nullopt}}, "constraints"),
        refused("StepHoldAbove", {{input + "/steps/0/hold_ms", 1001}}, "Expected a bounded integer"),
        refused("CellBeyondMaximum", {{constraint + "/cell", {17, 18}}}, "Expected a bounded integer"),
        refused("CellBelowMinimum", {{constraint + "/cell", {-10, 0}}}, "Integer out of range"),
        refused("CellZeroWidth", {{constraint + "/cell", {0, 0, 0, 1}}}, "Integer out of range"),
        refused("CellHeight28", {{constraint + "/cell", {0, 0, 1, 28}}}, "Expected a bounded integer"),
        refused("CellOneElement", {{constraint + "/cell", {1}}}, "cell must be [x,y] or [x,y,width,height]"),
        refused("CellThreeElements", {{constraint + "/cell", {1, 2, 3}}}, "cell must be [x,y] or [x,y,width,height]"),
        refused("CellFiveElements", {{constraint + "/cell", {1, 2, 3, 4, 5}}}, "Expected a bounded array"),
        refused("CellString", {{constraint + "/cell", "1,2"}}, "Expected a bounded array"),
        refused("TypeCapitalised", {{constraint + "/type", "Required"}}, "Unknown option: Required"),
        type_error("TypeNumber", {{constraint + "/type", 0}}),
        refused("TypeBeforePriority", {{constraint + "/type", "x"}, {constraint + "/priority", "y"}},
                "Unknown option: x"),
        refused("LandmarkCapitalised", {{constraint + "/landmark", "Left_wrist"}}, "Unknown landmark: Left_wrist"),
        refused("OrderAbove", {{constraint + "/order", 1025}}, "Expected a bounded integer"),
        type_error("ToleranceNotString", {{constraint + "/tolerance_for", 1}}),
        refused("ElevenFingers",
                {{constraint + "/fingers", repeated({{"hand", "left"}, {"finger", "index"}, {"pose", "closed"}}, 11)}},
                "Expected a bounded array"),
        refused("FingerStableBelow",
                {{input + "/fingers", {{{"hand", "left"}, {"finger", "index"}, {"pose", "closed"}, {"stable_ms", 49}}}}},
                "Integer out of range"),
        refused("FingerGraceAbove",
                {{input + "/fingers", {{{"hand", "left"}, {"finger", "index"}, {"pose", "closed"}, {"grace_ms", 301}}}}},
                "Expected a bounded integer"),
        refused("FingerOption", {{input + "/fingers", {{{"hand", "left"}, {"finger", "toe"}, {"pose", "closed"}}}}},
                "Unknown option: toe"),
        missing("FingerWithoutPose", {{input + "/fingers", {{{"hand", "left"}, {"finger", "index"}}}}}, "pose"),
        missing("EmptyInteraction", {{constraint + "/interaction", json::object()}}, "hand"),
        refused("InteractionHoldAbove",
                {{constraint + "/interaction", {{"hand", "left"}, {"gesture", "ok"}, {"hold_ms", 60001}}}},
                "Expected a bounded integer"),
        refused("InteractionNotObject", {{constraint + "/interaction", json::array()}}, "Expected a JSON object"),
        refused("PointOneNumber", {{input + "/recordings", {{{"landmark", "nose"}, {"points", {{1}}}}}}},
                "Invalid recorded point"),
        refused("PointBoolean", {{input + "/recordings", {{{"landmark", "nose"}, {"points", {{1, true}}}}}}},
                "Invalid recorded point"),
        refused("PointString", {{input + "/recordings", {{{"landmark", "nose"}, {"points", {{1, "2"}}}}}}},
                "Invalid recorded point"),
        refused("PointThreeNumbers", {{input + "/recordings", {{{"landmark", "nose"}, {"points", {{1, 2, 3}}}}}}},
                "Expected a bounded array"),
        refused("TooManyPoints", {{input + "/recordings", {{{"landmark", "nose"}, {"points", points(2049)}}}}},
                "Expected a bounded array"),
        missing("RecordingWithoutPoints", {{input + "/recordings", {{{"landmark", "nose"}}}}}, "points"),
        refused("StrayKeyDeepInside", {{"/inputs/0/steps/1/constraints/2/stray", 1}},
                "Unknown configuration field: stray"),
        // A document the reader accepts still goes through validation.
        refused("ValidationRuns", {{input + "/steps", json::array()}}, "Generic inputs need 1..64 steps")),
    [](const ::testing::TestParamInfo<ReaderCase>& param) { return param.param.name; });

// The root must be an object too, and is refused with the same text as a nested section of the
// wrong kind, such as "tracking" set to true. A library exception would not match the handler and
// would fail the test.
TEST(ReadV2, NonObjectDocumentIsRefused) {
    try {
        read_v2(json::array());
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Expected a JSON object");
    }
}

// The worked example: given values, defaults for everything else, and both names of landmark 16.
TEST(ReadV2, ReadsGivenValuesAndDefaults) {
    // Leaves out "validation_ms", "recalibrate", "mirror", "mode" and other optional keys on
    // purpose, so the comparison below covers their defaults as well.
    const Configuration configuration = read_v2(json::parse(R"({
        "schema_version": 2,
        "tracking": { "hands": true },
        "controls": { "restart": { "gesture": "fist", "hand": "right" } },
        "inputs": [ {
            "id": "wave", "name": "Wave", "action": "wave",
            "keyboard": [ { "keys": [ 32 ] } ],
            "steps": [ { "id": "raise", "constraints": [
                { "id": "hand_up", "landmark": "right_hand", "cell": [ 2, -3 ], "type": "required", "priority": "high" } ] } ]
        } ]
    })"));

    // Starts from a default Configuration and sets just what the document gives. A key that is
    // absent must therefore leave the same value as the struct's own default, and a new field with
    // another default in the reader would show up here.
    Configuration expected;
    expected.hands = true;
    expected.restart = ControlBinding{Gesture::fist, HandSide::right};
    Motion wave;
    wave.id = "wave";
    wave.name = "Wave";
    wave.action = "wave";
    wave.keyboard = {testing::shortcut({32})};
    Step raise;
    raise.id = "raise";
    // "right_hand" must arrive as number 16, and the two-number cell [2, -3] as one with width and
    // height 1.
    raise.constraints = {testing::constraint("hand_up", 16, Cell{2, -3, 1, 1})};
    wave.steps = {raise};
    expected.inputs = {wave};
    EXPECT_EQ(configuration, expected);
}

// Counterpart to the refusals in the table: values exactly on the limits must pass. Limits changed
// in the reader need a change in both places.
TEST(ReadV2, ReadsBoundaryValuesAndOptionalForms) {
    json document = base_document();
    // Both numbers are the largest accepted, as 1001 is refused for each. For the delay 999 is
    // refused as well, so 1000 is the one value that passes.
    document["controls"] = {{"validation_ms", 1000}, {"post_gesture_delay_ms", 1000}};
    json& first = document["inputs"][0]["steps"][0]["constraints"][0];
    first["landmark"] = "left_hand";
    // Coordinates run from -9 to 17, which makes 17 - (-9) + 1 = 27 cells a side. This cell starts
    // at the lowest corner with the largest width and height and so covers the whole range.
    first["cell"] = {-9, -9, 27, 27};
    json& second = document["inputs"][0]["steps"][1]["constraints"][0];
    second["landmark"] = "left_wrist";
    second["cell"] = {-9, 17};
    document["inputs"][0]["steps"][1]["mode"] = "simultaneous";
    document["inputs"][0]["steps"][1]["constraints"][2]["type"] = "interaction";
    // "hold_ms" is left out here; the check further down expects it to be read as 0.
    document["inputs"][0]["steps"][1]["constraints"][2]["interaction"] = {{"hand", "left"}, {"gesture", "ok"}};
    document["inputs"][0]["recordings"] = {{{"landmark", "head"}, {"points", {{0.5, 2}, {-9, 17.25}}}},
                                           {{"landmark", "nose"}, {"points", json::array()}}};

    // Unlike in the failure table, the edited document is not dumped and parsed again. Numbers set
    // from int literals are therefore stored as signed, and the reader has to accept a positive
    // one in that form as well as the unsigned form the parser makes.
    const Configuration configuration = read_v2(document);

    EXPECT_EQ(configuration.validation_ms, 1000);
    const Motion& wave = configuration.inputs.at(0);
    // "left_hand" here and "left_wrist" in the second step both give 15, just as the two names of
    // 16 do on the other side.
    EXPECT_EQ(wave.steps[0].constraints[0].landmark, 15);
    EXPECT_EQ(wave.steps[0].constraints[0].cell, (Cell{-9, -9, 27, 27}));
    EXPECT_EQ(wave.steps[1].constraints[0].landmark, 15);
    EXPECT_EQ(wave.steps[1].constraints[0].cell, (Cell{-9, 17, 1, 1}));
    EXPECT_EQ(wave.steps[1].mode, StepMode::simultaneous);
    EXPECT_EQ(wave.steps[1].constraints[2].interaction, (InteractionSettings{HandSide::left, Gesture::ok, 0}));
    EXPECT_FALSE(wave.steps[1].constraints[1].interaction.has_value());
    // Stops the test when the size is wrong, because the lines after it index into the vector.
    ASSERT_EQ(wave.recordings.size(), 2u);
    EXPECT_EQ(wave.recordings[0].landmark, 33);
    // The four numbers have exact float representations, so plain equality holds. 2 and -9 are
    // whole numbers in the document, which shows that a coordinate need not be written as a real.
    EXPECT_EQ(wave.recordings[0].points,
              (std::vector<std::pair<float, float>>{{0.5f, 2.0f}, {-9.0f, 17.25f}}));
    EXPECT_TRUE(wave.recordings[1].points.empty());
}

TEST(ReadV2, KeepsDocumentOrderOfEveryList) {
    json document = base_document();
    // The codes 18, 9, 65 are in no sorted order, and 65 returns in a later shortcut, so sorting
    // or dropping duplicates would be noticed. The text action between the two shortcuts shows
    // that the kinds are not grouped.
    document["inputs"][0]["keyboard"] = {{{"keys", {18, 9, 65}}}, {{"text", "b"}}, {{"keys", {65}}}};
    // Copies the input out, since the Configuration that read_v2 returns is gone at the end of
    // this statement and a reference into it would dangle.
    const Motion wave = read_v2(document).inputs.at(0);
    ASSERT_EQ(wave.keyboard.size(), 3u);
    EXPECT_EQ(wave.keyboard[0].keys, (std::vector<std::int32_t>{18, 9, 65}));
    EXPECT_EQ(wave.keyboard[1].type, KeyboardActionType::text);
    EXPECT_EQ(wave.keyboard[1].text, "b");
    EXPECT_EQ(wave.steps[1].constraints[0].id, "a");
    EXPECT_EQ(wave.steps[1].constraints[2].id, "c");
}

// A finger condition without "stable_ms" waits 100 ms, and the written document says so.
TEST(ReadV2, FingerWithoutStableTimeReadsAndWritesAsOneHundred) {
    const Configuration configuration = read_v2(json::parse(R"({
        "schema_version": 2,
        "inputs": [ {
            "id": "point", "name": "Point", "action": "point",
            "fingers": [ { "hand": "left", "finger": "index", "pose": "extended" } ],
            "steps": [ { "id": "s", "constraints": [
                { "id": "c", "landmark": "right_wrist", "cell": [ 2, -3 ], "type": "required", "priority": "high" } ] } ]
        } ]
    })"));
    ASSERT_EQ(configuration.inputs.at(0).fingers.size(), 1u);
    EXPECT_EQ(configuration.inputs[0].fingers[0].stable_ms, 100);
    // The writer spells the value out although the source text left it off, so the written
    // document does not depend on the reader's default.
    EXPECT_EQ(write_v2(configuration)["inputs"][0]["fingers"][0]["stable_ms"], 100);
}

TEST(WriteV2, WritesTheCompleteFormOfAnEmptyConfiguration) {
    Configuration configuration;
    // The field is set to 500, yet the expected document has 1000: the writer does not pass this
    // field on. The reader refuses 999 and 1001, so a written 500 could not be read again.
    configuration.post_gesture_delay_ms = 500;
    EXPECT_EQ(write_v2(configuration), json::parse(R"({
        "schema_version": 2,
        "tracking": { "hands": false },
        "controls": {
            "restart": { "gesture": "none", "hand": "left" },
            "recalibrate": { "gesture": "none", "hand": "left" },
            "record_toggle": { "gesture": "none", "hand": "left" },
            "validation_ms": 250,
            "post_gesture_delay_ms": 1000
        },
        "inputs": []
    })"));
}

// Comparing whole documents catches a key that is missing as well as one too many. "interaction"
// appears just on the constraint that has settings; "torso" has none and gets no such key, while
// empty lists and strings are written out.
TEST(WriteV2, WritesEveryKeyOfAnInput) {
    Motion jump = testing::minimal_input("jump");
    jump.keyboard = {testing::text_action("go"), testing::shortcut({17, 67})};
    // Refers into jump, so the edits through it have to come before jump is copied into the
    // configuration below.
    SpatialConstraint& zone = jump.steps[0].constraints[0];
    zone.cell = Cell{2, -3, 1, 1};
    zone.type = ConstraintType::interaction;
    zone.interaction = InteractionSettings{HandSide::right, Gesture::v, 40};
    zone.fingers = {testing::finger(HandSide::left, Finger::ring, FingerPose::closed, 60, 0)};
    jump.constraints = {testing::constraint("torso", 11, Cell{0, 0, 5, 5}, ConstraintType::forbidden)};
    // Landmark 16 has two names for the reader, but the writer settles on one, "right_wrist".
    jump.recordings = {RecordedTrace{16, {{0.5f, 2.0f}}}};
    Configuration configuration;
    configuration.inputs = {jump};

    const json written = write_v2(configuration)["inputs"][0];

    EXPECT_EQ(written, json::parse(R"({
        "id": "jump", "name": "jump", "action": "jump",
        "keyboard": [ { "text": "go" }, { "keys": [17, 67] } ],
        "mirror": false, "space": "calibrated", "max_duration_ms": 0, "cooldown_ms": 0,
        "action_mode": "single_press", "repeat_interval_ms": 200,
        "constraints": [ { "id": "torso", "landmark": "left_shoulder", "cell": [0, 0, 5, 5], "type": "forbidden",
                           "priority": "high", "tolerance_for": "", "fingers": [], "order": 0 } ],
        "fingers": [],
        "steps": [ { "id": "step", "mode": "visited", "hold_ms": 0, "fingers": [], "constraints": [
            { "id": "zone", "landmark": "left_wrist", "cell": [2, -3, 1, 1], "type": "interaction",
              "priority": "high", "tolerance_for": "", "order": 0,
              "fingers": [ { "hand": "left", "finger": "ring", "pose": "closed", "stable_ms": 60, "grace_ms": 0 } ],
              "interaction": { "hand": "right", "gesture": "v", "hold_ms": 40 } } ] } ],
        "recordings": [ { "landmark": "right_wrist", "points": [ [0.5, 2.0] ] } ]
    })"));
    // The comparison above cannot tell 2 from 2.0, because the library compares numbers of
    // different kinds by value. These two checks pin the kind, which decides whether the text
    // shows "2.0" or "2".
    EXPECT_TRUE(written["recordings"][0]["points"][0][1].is_number_float());
    EXPECT_TRUE(written["max_duration_ms"].is_number_integer());
}

TEST(WriteV2, ReadingTheWrittenDocumentGivesTheConfigurationBack) {
    const Configuration configuration = testing::rich_configuration();
    // The right side goes through as_read_back because the trip is not an identity for each field:
    // a delay of 500, for example, is written as 1000 and cannot come back as 500.
    EXPECT_EQ(read_v2(write_v2(configuration)), testing::as_read_back(configuration));
}

// Texts that keep to every rule of the reader read to the same configuration from the parser's events as
// through the parsed document.
TEST(ReadV2Events, ReadsWhatReadV2Reads) {
    // The last text puts keys in an unusual order, "points" before "landmark" and "steps" before
    // "id", so the events cannot rely on one sequence. Its points mix the largest unsigned and the
    // smallest signed 64-bit integer with reals, which the parser reports through different
    // events. The -0 in "cooldown_ms" arrives as a signed integer, unlike a plain 0.
    const std::vector<std::string> texts{
        base_document().dump(),
        json({{"schema_version", 2}, {"inputs", json::array()}}).dump(),
        write_v2(testing::rich_configuration()).dump(4),
        R"({"tracking": {}, "controls": {"record_toggle": {"hand": "right", "gesture": "ok"}, "validation_ms": 1000,
            "post_gesture_delay_ms": 1000}, "schema_version": 2, "inputs": [ {
            "recordings": [ {"points": [[0, -1], [18446744073709551615, 0.1], [-9223372036854775808, 1e-7]],
                             "landmark": "left_hand"}, {"landmark": "head", "points": []} ],
            "steps": [ {"fingers": [], "constraints": [ {"cell": [-9, 17], "id": "a", "landmark": "right_hand",
                "type": "interaction", "priority": "high", "interaction": {"hand": "left", "gesture": "none"},
                "fingers": [ {"hand": "right", "finger": "pinky", "pose": "closed", "grace_ms": 0} ] } ],
                "id": "s", "mode": "ordered", "hold_ms": 1000} ],
            "keyboard": [ {"keys": []}, {"text": "\u00fc\n"}, {"keys": [1, 255]} ],
            "id": "x", "name": "", "action": "y", "mirror": true, "action_mode": "repeat", "space": "body",
            "repeat_interval_ms": 60000, "max_duration_ms": 10000, "cooldown_ms": -0,
            "constraints": [ {"id": "b", "landmark": "nose", "cell": [0, 0, 27, 1], "type": "forbidden",
                              "priority": "low", "tolerance_for": "", "order": 0} ] } ]})"};
    for (const std::string& text : texts) {
        Configuration configuration;
        // The Configuration is new for each text, so nothing read from an earlier one can hide a
        // value that was skipped.
        ASSERT_TRUE(read_v2_events(text, configuration)) << text;
        // read_v2 validates as well; the events only read.
        Configuration expected;
        try {
            // A text that validation refuses has already passed the assertion above but offers no
            // Configuration to compare with, so the loop moves on. Library exceptions are not
            // caught here and would fail the test.
            expected = read_v2(json::parse(text));
        } catch (const std::runtime_error&) {
            continue;
        }
        EXPECT_EQ(configuration, expected) << text;
    }
}

// Anything else is left to the checked path, which says what is wrong.
TEST(ReadV2Events, LeavesEveryOtherTextToTheCheckedPath) {
    // A template in which the capital C stands for the constraint. It has to remain the first
    // capital C of the text, as the lambda below replaces the first one it finds.
    const std::string inputs = R"("inputs": [{"id": "x", "name": "x", "action": "x", "steps": [{"id": "s", "constraints": [C]}]}])";
    const std::string good = R"({"id": "c", "landmark": "nose", "cell": [0, 0], "type": "required", "priority": "high"})";
    const auto with = [&](const std::string& entry) {
        std::string text = "{\"schema_version\": 2, " + inputs + "}";
        return text.replace(text.find('C'), 1, entry);
    };
    Configuration probe;
    // Proves that the template itself is accepted with a good constraint. Otherwise the refusals
    // below might come from the frame and say nothing about the entry put into it.
    ASSERT_TRUE(read_v2_events(with(good), probe));
    // Each literal is wrapped in std::string because a braced list in a range-for needs one
    // element type, and with() returns std::string. Among the cases are a version given as 2.0,
    // text after the closing brace and a repeated "inputs" key. The events see that repetition,
    // while a parsed object holds a single value per key.
    for (const std::string& text : {
             std::string(""), std::string("[]"), std::string("{}"), std::string("{\"schema_version\": 2}"),
             std::string("{\"inputs\": []}"), std::string("{\"schema_version\": 3, \"inputs\": []}"),
             std::string("{\"schema_version\": 2.0, \"inputs\": []}"),
             std::string("{\"schema_version\": 2, \"inputs\": [], \"inputs\": []}"),
             std::string("{\"schema_version\": 2, \"inputs\": [], \"x\": 1}"),
             std::string("{\"schema_version\": 2, \"inputs\": []} x"),
             std::string("{\"schema_version\": 2, \"inputs\": [], \"tracking\": {\"hands\": null}}"),
             std::string("{\"schema_version\": 2, \"inputs\": [], \"controls\": {\"validation_ms\": 250.0}}"),
             std::string("{\"schema_version\": 2, \"inputs\": [], \"controls\": {\"validation_ms\": 99}}"),
             with(R"({"id": "c", "landmark": "Nose", "cell": [0, 0], "type": "required", "priority": "high"})"),
             with(R"({"id": "c", "landmark": "nose", "cell": [0, 0, 1], "type": "required", "priority": "high"})"),
             with(R"({"id": "c", "landmark": "nose", "cell": [0, 18], "type": "required", "priority": "high"})"),
             with(R"({"id": "c", "landmark": "nose", "cell": [0, 0], "type": "Required", "priority": "high"})"),
             with(R"({"id": "c", "landmark": "nose", "cell": [0, 0], "type": "required"})"),
             with(R"({"id": 1, "landmark": "nose", "cell": [0, 0], "type": "required", "priority": "high"})")}) {
        Configuration configuration;
        // Refusal is a false result, not an exception. Nothing is checked about what the
        // Configuration holds afterwards, so a caller should not count on its content.
        EXPECT_FALSE(read_v2_events(text, configuration)) << text;
    }
}

// The text written straight from the model is byte for byte the library's rendering of write_v2's document.
TEST(RenderV2, WritesTheLibrarysRenderingOfTheDocument) {
    Configuration configuration = testing::rich_configuration();
    Motion& first = configuration.inputs.at(0);
    // Covers the string rules of the dump: tab, quote, backslash and the control byte \x01 are
    // escaped, while \x7f and the multi-byte UTF-8 characters pass through unchanged. The spaces
    // also end the hex escapes, which would otherwise swallow following hex digits.
    first.name = "tab\there \"quoted\" back\\slash \x01 \x7f \xc3\xbc \xe2\x82\xac";
    first.keyboard.push_back(testing::text_action("line\nfeed / slash"));
    // Picked for their decimal forms: fractions that a float holds only approximately, a very
    // small number that needs an exponent, a negative zero that keeps its sign and a whole number
    // that still has to look like a real.
    first.recordings = {RecordedTrace{0, {{0.1f, -9.0f}, {17.999998f, 1e-7f}, {-0.0f, 3.0f}}}};
    // Adds the other extreme, a document whose "inputs" list is empty, where line breaks and
    // indentation differ from a filled list.
    const Configuration empty;
    for (const Configuration& c : {configuration, empty}) {
        std::string text;
        render_v2(c, text);
        // Indent 4 with spaces; false leaves non-ASCII characters as they are, and strict makes
        // the library throw on invalid UTF-8 instead of replacing or dropping it. render_v2 has to
        // match these exact settings.
        EXPECT_EQ(text, write_v2(c).dump(4, ' ', false, json::error_handler_t::strict));
    }
}

TEST(RenderV2, RefusesInvalidUtf8WithTheLibrarysError) {
    Configuration configuration = testing::rich_configuration();
    // The byte 0xc3 opens a two-byte UTF-8 sequence, but the string ends there, so the sequence is
    // incomplete.
    configuration.inputs.at(0).action = "ok\xc3";
    std::string expected;
    try {
        (void)write_v2(configuration).dump(4, ' ', false, json::error_handler_t::strict);
    } catch (const json::type_error& e) {
        expected = e.what();
    }
    // If the dump did not throw, there would be no reference text to hold render_v2 to, so the
    // test stops here.
    ASSERT_FALSE(expected.empty());
    std::string text;
    try {
        render_v2(configuration, text);
        FAIL() << "rendered";
    } catch (const json::type_error& e) {
        // Type and text must both agree with the library, so a caller sees the same error
        // whichever way the document was written.
        EXPECT_EQ(e.what(), expected);
    }
}

}  // namespace
}  // namespace orv::format::detail
