/*
 * Takes configurations through their whole cycle: rendering to JSON text, parsing back under size,
 * nesting and version limits, and loading from or saving to a file. The rendering test fixes the
 * exact text, the round trips show that text and configuration agree, and a table of texts pins
 * down which failure is reported when several are possible. The file tests use a fresh temporary
 * directory each and check its entries after saving, so leftovers are noticed. The one-mebibyte
 * limit is tested at its edge for parsing, loading and serializing.
 */
#include "config/configuration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sample_configurations.hpp"
#include "temp_directory.hpp"

namespace orv {
namespace {

using orv::testing::read_file;
using orv::testing::TempDirectory;
using orv::testing::write_file;

// 1024 * 1024 bytes. A text of exactly this size is accepted, and one byte more is refused.
constexpr std::size_t mebibyte = 1048576;

// Turns the outcome of a call into text that can be compared. Library errors get a prefix so that
// they cannot pass for one of the configuration's own messages, and a call that throws nothing
// yields "no failure", which then shows up as a mismatch. Exceptions of other types pass through
// to the test framework.
std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const nlohmann::json::exception& e) {
        return std::string("JSON library: ") + e.what();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

// ---- rendering ----

TEST(SerializeConfiguration, RendersTheDocumentedText) {
    Configuration configuration;
    configuration.restart = ControlBinding{Gesture::fist, HandSide::right};
    Motion jump = testing::minimal_input("jump");
    jump.keyboard = {testing::text_action("\xc3\xbc"), testing::shortcut({32})};
    Step& up = jump.steps[0];
    up.id = "up";
    up.fingers = {testing::finger(HandSide::left, Finger::thumb, FingerPose::closed)};
    // Landmarks are stored as indices and written as names: 0 here becomes "nose", and 16 in the
    // trace below becomes "right_wrist". The cell is written with all four numbers even though it
    // is only one wide and one high.
    up.constraints = {testing::constraint("c", 0, Cell{1, 2, 1, 1}, ConstraintType::interaction)};
    up.constraints[0].interaction = InteractionSettings{HandSide::right, Gesture::v, 1500};
    // Floats are widened to double before printing. 0.1f is not exactly 0.1 and appears as
    // 0.10000000149011612, 2^-23 appears in exponent form, and whole numbers keep their ".0".
    jump.recordings = {RecordedTrace{16, {{0.1f, 2.0f}, {std::ldexp(1.0f, -23), -9.0f}}}};
    configuration.inputs = {jump};

    // Compared byte for byte, including the four-space indent and the final line feed. Keys are in
    // alphabetical order because the JSON library sorts them, so the order of the struct members
    // has no effect. Fields this test never sets are written too, such as validation_ms with 250.
    EXPECT_EQ(serialize_configuration(configuration), R"({
    "controls": {
        "post_gesture_delay_ms": 1000,
        "recalibrate": {
            "gesture": "none",
            "hand": "left"
        },
        "record_toggle": {
            "gesture": "none",
            "hand": "left"
        },
        "restart": {
            "gesture": "fist",
            "hand": "right"
        },
        "validation_ms": 250
    },
    "inputs": [
        {
            "action": "jump",
            "action_mode": "single_press",
            "constraints": [],
            "cooldown_ms": 0,
            "fingers": [],
            "id": "jump",
            "keyboard": [
                {
                    "text": "ü"
                },
                {
                    "keys": [
                        32
                    ]
                }
            ],
            "max_duration_ms": 0,
            "mirror": false,
            "name": "jump",
            "recordings": [
                {
                    "landmark": "right_wrist",
                    "points": [
                        [
                            0.10000000149011612,
                            2.0
                        ],
                        [
                            1.1920928955078125e-07,
                            -9.0
                        ]
                    ]
                }
            ],
            "repeat_interval_ms": 200,
            "space": "calibrated",
            "steps": [
                {
                    "constraints": [
                        {
                            "cell": [
                                1,
                                2,
                                1,
                                1
                            ],
                            "fingers": [],
                            "id": "c",
                            "interaction": {
                                "gesture": "v",
                                "hand": "right",
                                "hold_ms": 1500
                            },
                            "landmark": "nose",
                            "order": 0,
                            "priority": "high",
                            "tolerance_for": "",
                            "type": "interaction"
                        }
                    ],
                    "fingers": [
                        {
                            "finger": "thumb",
                            "grace_ms": 150,
                            "hand": "left",
                            "pose": "closed",
                            "stable_ms": 100
                        }
                    ],
                    "hold_ms": 0,
                    "id": "up",
                    "mode": "visited"
                }
            ]
        }
    ],
    "schema_version": 2,
    "tracking": {
        "hands": false
    }
}
)");
}

TEST(SerializeConfiguration, RendersAnEmptyConfiguration) {
    const std::string text = serialize_configuration(Configuration{});
    // An empty array stays on one line, and the comma is there because schema_version sorts after
    // inputs.
    EXPECT_NE(text.find("\"inputs\": [],\n"), std::string::npos) << text;
    // The end is the closing brace of tracking, the one of the document and a single line feed.
    EXPECT_TRUE(text.ends_with("\n    }\n}\n")) << text;
}

// ---- round trip ----

struct RoundTripCase {
    const char* name;
    // A function rather than a finished value, so the configuration is built inside the running
    // test and the table holds only pointers.
    Configuration (*build)();
};

void PrintTo(const RoundTripCase& round_trip, std::ostream* out) { *out << round_trip.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ParsingTheTextGivesTheConfigurationBackAndWritingIsStable) {
    const Configuration configuration = GetParam().build();
    const std::string text = serialize_configuration(configuration);
    // Must stop the test when it fails, because the index size() - 2 below would otherwise wrap
    // around on a shorter text.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.back(), '\n');
    // Together with the line above this requires exactly one line feed at the end.
    EXPECT_NE(text[text.size() - 2], '\n');

    const Configuration read = parse_configuration(text);

    // Compared with as_read_back and not with the original, so a field that parsing returns
    // differently from how it was built has to be accounted for in that helper.
    EXPECT_EQ(read, testing::as_read_back(configuration));
    // Writing what was read must give the same bytes, so repeated loading and saving cannot let
    // numbers drift.
    EXPECT_EQ(serialize_configuration(read), text);
}

Configuration no_inputs() { return Configuration{}; }

Configuration sixty_four_inputs() {
    Configuration configuration;
    // The number in the name keeps the inputs distinct, since input IDs must be unique.
    for (int i = 0; i < 64; ++i) configuration.inputs.push_back(testing::minimal_input("input " + std::to_string(i)));
    // 17.999998f is the largest float below 18, an x that validation refuses for a recorded point.
    // If the way through text rounded it up, parsing would fail, and any smaller change would
    // break the comparison.
    configuration.inputs[63].recordings = {RecordedTrace{
        0, std::vector<std::pair<float, float>>(2048, {17.999998f, -8.999999f})}};
    return configuration;
}

INSTANTIATE_TEST_SUITE_P(Configurations, RoundTrip,
                         ::testing::Values(RoundTripCase{"NoInputs", no_inputs},
                                           RoundTripCase{"Minimal", testing::minimal_configuration},
                                           RoundTripCase{"Rich", testing::rich_configuration},
                                           RoundTripCase{"SixtyFourInputs", sixty_four_inputs}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& param) {
                             return std::string(param.param.name);
                         });

// ---- parsing: size, nesting, schema version and strict syntax ----

enum class Outcome { accepted, message, parse_error, type_error, out_of_range };

struct TextCase {
    std::string name;
    std::string text;
    Outcome outcome;
    // Left empty for the other outcomes, where only acceptance or the exception type is checked.
    std::string message;  // the exact message when the outcome is a message
};

void PrintTo(const TextCase& text_case, std::ostream* out) { *out << text_case.name; }

TextCase accepted(std::string name, std::string text) {
    return TextCase{std::move(name), std::move(text), Outcome::accepted, ""};
}
TextCase refused(std::string name, std::string text, std::string message) {
    return TextCase{std::move(name), std::move(text), Outcome::message, std::move(message)};
}
// The library's wording is not compared, only which of its exception classes is thrown.
TextCase library(std::string name, std::string text, Outcome outcome) {
    return TextCase{std::move(name), std::move(text), outcome, ""};
}

std::string repeat(std::string_view piece, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) result += piece;
    return result;
}

// A number enclosed by the given number of arrays.
std::string nested_number(std::size_t arrays) { return repeat("[", arrays) + "1" + repeat("]", arrays); }
// With nothing inside, one more array fits than around a number. The limit is 32 containers around
// any value: the innermost of 33 empty arrays has 32 around it and passes, while a number in 33
// arrays has 33 and is refused.
std::string nested_empty(std::size_t arrays) { return repeat("[", arrays) + repeat("]", arrays); }
// A number behind the given number of nested objects, each holding one key.
std::string nested_keys(std::size_t objects) { return repeat("{\"a\":", objects) + "1" + repeat("}", objects); }

// The version is inserted as raw JSON, so a caller can pass any token: 2.0, [2], or a string with
// its own quotes.
std::string with_version(std::string_view version) {
    return "{\"schema_version\": " + std::string(version) + ", \"inputs\": []}";
}

// A valid document padded with white space to exactly the size limit.
std::string one_mebibyte_document() {
    std::string text = serialize_configuration(testing::minimal_configuration());
    // White space after the document is valid JSON, so padding changes the size and nothing else.
    // The serialized text has to be shorter than the limit, or resize would cut it off.
    text.resize(mebibyte, ' ');
    return text;
}

class ParseConfiguration : public ::testing::TestWithParam<TextCase> {};

// The order of the checks is what callers see when a text has several faults: size first, then
// syntax and nesting, then the schema version, then the fields.
TEST_P(ParseConfiguration, AppliesTheDocumentLimitsInOrder) {
    const TextCase& text_case = GetParam();
    switch (text_case.outcome) {
        case Outcome::accepted:
            EXPECT_NO_THROW(parse_configuration(text_case.text));
            break;
        case Outcome::message:
            try {
                parse_configuration(text_case.text);
                FAIL() << "accepted";
            } catch (const nlohmann::json::exception& e) {
                // The JSON library's exceptions and std::runtime_error are unrelated classes below
                // std::exception, so this handler is needed to report a library error with its
                // text.
                FAIL() << "JSON library error: " << e.what();
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), text_case.message);
            }
            break;
        case Outcome::parse_error:
            EXPECT_THROW(parse_configuration(text_case.text), nlohmann::json::parse_error);
            break;
        case Outcome::type_error:
            EXPECT_THROW(parse_configuration(text_case.text), nlohmann::json::type_error);
            break;
        case Outcome::out_of_range:
            EXPECT_THROW(parse_configuration(text_case.text), nlohmann::json::out_of_range);
            break;
    }
}

// Syntax and nesting are judged in text order, so whichever fault comes first is reported: 33
// arrays followed by ",," fail on depth, while "[1,," ahead of 40 arrays fails on syntax. Fields
// are looked at only after the whole text has parsed, which is why a late syntax error wins over
// an earlier unknown key. 18446744073709551615 is 2^64 - 1, still an integer and so out of range.
// One more no longer fits 64 bits, is read as a floating-point number and fails the integer check.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseConfiguration,
    ::testing::Values(
        accepted("ExactlyOneMebibyte", one_mebibyte_document()),
        refused("OneByteOverTheLimitEvenIfNotJson", std::string(mebibyte + 1, 'x'), "Configuration exceeds 1 MiB"),
        refused("OneByteOverTheLimitValidDocument", one_mebibyte_document() + " ", "Configuration exceeds 1 MiB"),
        // The nesting check lets these through; the top-level array then fails the schema_version lookup.
        library("NumberIn32Arrays", nested_number(32), Outcome::type_error),
        refused("NumberIn33Arrays", nested_number(33), "Configuration nesting exceeds 32 levels"),
        library("ThirtyThreeEmptyArrays", nested_empty(33), Outcome::type_error),
        refused("ThirtyFourEmptyArrays", nested_empty(34), "Configuration nesting exceeds 32 levels"),
        library("KeyIn32Objects", nested_keys(32), Outcome::out_of_range),
        refused("KeyIn33Objects", nested_keys(33), "Configuration nesting exceeds 32 levels"),
        refused("DepthBeforeALaterSyntaxError", nested_number(33) + ",,", "Configuration nesting exceeds 32 levels"),
        library("SyntaxErrorBeforeTheDepth", "[1,," + nested_number(40), Outcome::parse_error),
        library("EmptyText", "", Outcome::parse_error),
        library("TextAfterTheDocument", with_version("2") + " x", Outcome::parse_error),
        library("SecondDocument", with_version("2") + " {}", Outcome::parse_error),
        library("LineComment", "// settings\n" + with_version("2"), Outcome::parse_error),
        library("BlockComment", "{/* c */\"schema_version\": 2, \"inputs\": []}", Outcome::parse_error),
        library("TrailingComma", "{\"schema_version\": 2, \"inputs\": [],}", Outcome::parse_error),
        library("InvalidUtf8", "{\"schema_version\": 2, \"inputs\": [], \"\xff\": 1}", Outcome::parse_error),
        library("TopLevelArray", "[]", Outcome::type_error),
        library("TopLevelString", "\"2\"", Outcome::type_error),
        library("MissingSchemaVersion", "{\"inputs\": []}", Outcome::out_of_range),
        accepted("SchemaVersion2", with_version("2")),
        accepted("WhiteSpaceAround", " \n\t" + with_version("2") + "\r\n "),
        refused("SchemaVersionReal", with_version("2.0"), "schema_version must be an integer"),
        refused("SchemaVersionExponent", with_version("2e0"), "schema_version must be an integer"),
        refused("SchemaVersionString", with_version("\"2\""), "schema_version must be an integer"),
        refused("SchemaVersionTrue", with_version("true"), "schema_version must be an integer"),
        refused("SchemaVersionNull", with_version("null"), "schema_version must be an integer"),
        refused("SchemaVersionArray", with_version("[2]"), "schema_version must be an integer"),
        refused("SchemaVersionBeyond64Bits", with_version("18446744073709551616"), "schema_version must be an integer"),
        refused("SchemaVersion1", with_version("1"), "schema_version is out of range"),
        refused("SchemaVersion3", with_version("3"), "schema_version is out of range"),
        refused("SchemaVersion0", with_version("0"), "schema_version is out of range"),
        refused("SchemaVersionMinus2", with_version("-2"), "schema_version is out of range"),
        refused("SchemaVersionLargest", with_version("18446744073709551615"), "schema_version is out of range"),
        // The version is checked before the reader sees any other key.
        refused("VersionBeforeKeys", "{\"schema_version\": 3, \"bogus\": 1}", "schema_version is out of range"),
        refused("ReaderAfterVersion", "{\"schema_version\": 2, \"bogus\": 1}", "Unknown configuration field: bogus"),
        // Where the text places things does not change which failure is reported.
        refused("VersionAfterInputsInTheText", "{\"inputs\": 5, \"schema_version\": 3}", "schema_version is out of range"),
        library("SyntaxErrorAfterAReaderError", "{\"schema_version\": 2, \"bogus\": 1, \"inputs\": [,]}",
                Outcome::parse_error),
        library("SyntaxErrorAfterAValidationError", "{\"schema_version\": 2, \"controls\": {\"validation_ms\": 99}} x",
                Outcome::parse_error),
        refused("DepthAfterAReaderError", "{\"schema_version\": 2, \"bogus\": " + nested_number(33) + "}",
                "Configuration nesting exceeds 32 levels"),
        accepted("RepeatedKeyLaterValueValid", "{\"schema_version\": 2, \"inputs\": 5, \"inputs\": []}"),
        refused("RepeatedKeyLaterValueInvalid", "{\"schema_version\": 2, \"inputs\": [], \"inputs\": 5}",
                "Expected a bounded array"),
        refused("RepeatedVersionLaterValueCounts", "{\"schema_version\": 2, \"schema_version\": 1, \"inputs\": []}",
                "schema_version is out of range")),
    [](const ::testing::TestParamInfo<TextCase>& param) { return param.param.name; });

TEST(ParseConfiguration, OnlyHoldingTheVersionAndNoInputsGivesTheDefaultConfiguration) {
    // Shows that controls and tracking may be absent and that their defaults are those of a
    // default-constructed Configuration.
    EXPECT_EQ(parse_configuration(with_version("2")), Configuration{});
}

TEST(ParseConfiguration, KeepsTheLaterOfTwoEqualKeys) {
    const Configuration configuration =
        parse_configuration(R"({"schema_version": 2, "tracking": {"hands": false}, "inputs": [],
                                "tracking": {"hands": true}})");
    // The second "tracking" object replaces the first one, although "inputs" stands between them.
    EXPECT_TRUE(configuration.hands);
}

TEST(ParseConfiguration, NeedsNoTerminator) {
    const std::string text = with_version("2") + "garbage";
    // The view ends just before the 7 letters of "garbage". A parser that ignored the length and
    // read on would meet them and fail as in TextAfterTheDocument.
    EXPECT_EQ(parse_configuration(std::string_view(text).substr(0, text.size() - 7)), Configuration{});
}

// ---- files ----

class ConfigurationFile : public ::testing::Test {
protected:
    TempDirectory dir;
    // Has to stay below dir: members are initialized in order of declaration, and this one uses
    // dir.
    std::filesystem::path path = dir / "profile.json";
};

TEST_F(ConfigurationFile, LoadsAFileOfExactlyOneMebibyte) {
    write_file(path, one_mebibyte_document());
    EXPECT_EQ(load_configuration(path), testing::as_read_back(testing::minimal_configuration()));
}

TEST_F(ConfigurationFile, RefusesAFileOneByteOverTheLimit) {
    write_file(path, one_mebibyte_document() + " ");
    // The wording differs from the "Configuration exceeds 1 MiB" of parse_configuration, which
    // tells a refusal while reading the file from one on text already in memory.
    EXPECT_EQ(failure_of([&] { load_configuration(path); }), "Configuration read failed or exceeds 1 MiB");
    write_file(path, std::string(3 * mebibyte, ' '));
    EXPECT_EQ(failure_of([&] { load_configuration(path); }), "Configuration read failed or exceeds 1 MiB");
}

TEST_F(ConfigurationFile, ReportsAMissingFile) {
    EXPECT_EQ(failure_of([&] { load_configuration(path); }), "Cannot open configuration");
}

TEST_F(ConfigurationFile, ReportsAReadFailure) {
    // A directory under the file's name exists but cannot be read as a file. The expected message
    // is that of a failed read, not the "Cannot open configuration" of a missing file.
    std::filesystem::create_directory(path);
    EXPECT_EQ(failure_of([&] { load_configuration(path); }), "Configuration read failed or exceeds 1 MiB");
}

TEST_F(ConfigurationFile, AnEmptyFileIsAParseError) {
    write_file(path, "");
    // Reading zero bytes is not a read failure. The empty text goes on to the parser, which
    // refuses it.
    EXPECT_THROW(load_configuration(path), nlohmann::json::parse_error);
}

TEST_F(ConfigurationFile, ReadsBytesWithoutTranslation) {
    write_file(path, "{\r\n\"schema_version\": 2,\r\n\"inputs\": []\r\n}\r\n");
    EXPECT_EQ(load_configuration(path), Configuration{});
}

TEST_F(ConfigurationFile, SavesTheSerializedTextAndLoadsItBack) {
    const Configuration configuration = testing::rich_configuration();
    save_configuration(configuration, path);
    EXPECT_EQ(read_file(path), serialize_configuration(configuration));
    EXPECT_EQ(load_configuration(path), testing::as_read_back(configuration));
    // The replacement goes through a staging directory, so the listing shows that none is left
    // behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

TEST_F(ConfigurationFile, AnInvalidConfigurationTouchesNothing) {
    write_file(path, "old");
    Configuration invalid = testing::minimal_configuration();
    // Having no steps is refused by validation, which must therefore run before anything is
    // written. The old content and the unchanged listing below confirm it.
    invalid.inputs[0].steps.clear();
    EXPECT_EQ(failure_of([&] { save_configuration(invalid, path); }), "Generic inputs need 1..64 steps");
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

TEST_F(ConfigurationFile, SaveReportsTheReplacementFailure) {
    const auto target = dir / "absent" / "profile.json";
    // rfind with position 0 matches only at the start of the message. What follows is the system's
    // own reason and is not compared.
    EXPECT_EQ(failure_of([&] { save_configuration(testing::minimal_configuration(), target); })
                  .rfind("Cannot reserve configuration staging directory: ", 0),
              0u);
}

// Several threads save different configurations to one file while another loads it: every load
// sees one complete document.
TEST_F(ConfigurationFile, ConcurrentSavesAlwaysLeaveOneCompleteDocument) {
    std::vector<Configuration> configurations;
    for (int i = 0; i < 3; ++i) {
        Configuration configuration = testing::rich_configuration();
        configuration.validation_ms = 100 + i;
        // The three configurations differ in validation_ms (100, 101, 102) and in length, with
        // 200, 400 and 600 points. A cut or mixed file would fail to parse or match none of them.
        configuration.inputs[0].recordings[1].points.assign(static_cast<std::size_t>(200 * (i + 1)), {1.5f, 2.5f});
        // Stored in the form a load returns, because the reader looks for an exact match.
        configurations.push_back(testing::as_read_back(configuration));
    }
    // Must come before the reader starts, otherwise a load could find no file and count as bad.
    save_configuration(configurations[0], path);
    std::atomic<bool> done{false};
    std::atomic<int> bad_loads{0};
    std::atomic<int> loads{0};
    std::thread reader([&] {
        while (!done.load()) {
            try {
                const Configuration seen = load_configuration(path);
                if (std::find(configurations.begin(), configurations.end(), seen) == configurations.end()) ++bad_loads;
            } catch (...) {
                // An exception that left the thread function would end the whole program, so it is
                // counted here and judged after the threads have joined.
                ++bad_loads;
            }
            ++loads;
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failed_saves{0};
    for (std::size_t w = 0; w < configurations.size(); ++w) {
        // w is captured by value because the loop changes it while the threads run. Everything
        // else is shared by reference and outlives them, as they are joined below.
        writers.emplace_back([&, w] {
            for (int round = 0; round < 10; ++round) {
                try {
                    save_configuration(configurations[w], path);
                } catch (...) {
                    ++failed_saves;
                }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    // Set only after all writers have finished, so the reader keeps loading for as long as saves
    // are running.
    done = true;
    reader.join();
    EXPECT_EQ(failed_saves.load(), 0);
    EXPECT_EQ(bad_loads.load(), 0);
    // Without a single load, the zero bad loads above would prove nothing.
    EXPECT_GT(loads.load(), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

// ---- serializing: validation, strict UTF-8 and the size limit ----

TEST(SerializeConfiguration, RefusesAnInvalidConfigurationWithItsValidationMessage) {
    Configuration invalid;
    // The same 99 in a document is stopped earlier, by the reader, with "Integer out of range".
    // Here no text is read, so the message is the one of validation.
    invalid.validation_ms = 99;
    EXPECT_EQ(failure_of([&] { serialize_configuration(invalid); }), "Invalid control timing");
}

TEST(SerializeConfiguration, RefusesTextThatIsNotUtf8) {
    Configuration configuration = testing::minimal_configuration();
    // 0xC3 begins a two-byte UTF-8 sequence and nothing follows it. The JSON library reports this
    // as a type error when it writes the text.
    configuration.inputs[0].name = "bad \xc3";
    EXPECT_THROW(serialize_configuration(configuration), nlohmann::json::type_error);
}

// 64 inputs whose text actions carry the given number of bytes in total.
Configuration with_text_bytes(std::size_t bytes) {
    Configuration configuration;
    for (int i = 0; i < 64; ++i) {
        Motion input = testing::minimal_input("input " + std::to_string(i));
        // Fills the inputs in turn with up to 16384 bytes each: 20000 bytes become 16384, then
        // 3616, then empty texts. The number of inputs and actions never changes, so only the text
        // length affects the size.
        const std::size_t share = std::min<std::size_t>(bytes, 16384);
        input.keyboard = {testing::text_action(std::string(share, 'a'))};
        bytes -= share;
        configuration.inputs.push_back(std::move(input));
    }
    // The room is 64 * 16384 = 1048576 bytes, exactly one mebibyte. Asking for more throws, so a
    // test cannot go on with less text than it wanted.
    if (bytes != 0) throw std::logic_error("more text than 64 inputs hold");
    return configuration;
}

TEST(SerializeConfiguration, AcceptsExactlyOneMebibyteWithTheLineFeed) {
    // The size with empty texts. Each "a" needs no escaping and adds one byte, so mebibyte - frame
    // letters reach the limit exactly, final line feed included, and one more letter exceeds it.
    const std::size_t frame = serialize_configuration(with_text_bytes(0)).size();
    ASSERT_LT(frame, mebibyte);
    const std::string text = serialize_configuration(with_text_bytes(mebibyte - frame));
    EXPECT_EQ(text.size(), mebibyte);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(failure_of([&] { serialize_configuration(with_text_bytes(mebibyte - frame + 1)); }),
              "Saved configuration exceeds 1 MiB");
}

}  // namespace
}  // namespace orv
