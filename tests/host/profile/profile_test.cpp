// Profiles: what a good one gives, and each refusal naming the file and the field, through `orv check`.
#include "host/profile/profile.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

const std::string wave = source_path("examples/wave/wave.json");

TEST(Profile, NamesItsConfigurationRelativeToItselfAndReadsThePointer) {
    const std::string text = R"({ "profile": 1, "configuration": "../wave/wave.json", "keys": "none",
        "pointer": { "source": { "hand": "right", "landmark": "index_tip" }, "grid": "calibrated",
                     "mapping": "joystick", "filter": { "beta": 2 },
                     "clicks": [ { "input": "wave", "button": "double" } ], "dwell": { "time_ms": 700 } } })";
    EXPECT_TRUE(is_profile(text));
    EXPECT_FALSE(is_profile(slurp(wave)));
    EXPECT_EQ(profile_configuration_path("/p/profiles/game.json", text), "/p/wave/wave.json");
    const Profile p = parse_profile("/p/profiles/game.json", text, slurp(wave));
    ASSERT_TRUE(p.keys && p.pointer);
    EXPECT_EQ(*p.keys, "none");
    EXPECT_TRUE(p.pointer->source.hand);
    EXPECT_EQ(p.pointer->source.side, 1u);
    EXPECT_EQ(p.pointer->source.landmark, 8);
    EXPECT_TRUE(p.pointer->calibrated_grid);
    EXPECT_EQ(p.pointer->mapping, PointerMapping::joystick);
    EXPECT_EQ(p.pointer->filter.beta, 2.0);
    EXPECT_EQ(p.pointer->filter.min_cutoff_hz, 1.0);
    ASSERT_EQ(p.pointer->clicks.size(), 1u);
    EXPECT_TRUE(p.pointer->clicks[0].twice);
    ASSERT_TRUE(p.pointer->dwell);
    EXPECT_EQ(p.pointer->dwell->time_ms, 700);
}

struct Refusal {
    const char* profile;
    const char* message;  // after "<file>: "
};

TEST(Profile, CheckRefusesABadFieldNamingTheFileAndTheField) {
    const Refusal cases[] = {
        {R"({ "profile": 1, "configuration": "wave.json", "colour": 1 })", "Unknown profile field: colour"},
        {R"({ "profile": 2, "configuration": "wave.json" })", "profile: must be 1 (the only version of profiles)"},
        {R"({ "profile": 1 })", "configuration: missing: the configuration file to use"},
        {R"({ "profile": 1, "configuration": "wave.json", "keys": "morse" })", "keys: Unknown option: morse"},
        {R"({ "profile": 1, "configuration": "wave.json", "pointer": {} })",
         "pointer.source: missing: the landmark that moves the pointer"},
        {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "chin" } })",
         "pointer.source: Unknown landmark: chin"},
        {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose", "grid": "fixed" } })",
         "pointer.grid: Unknown option: fixed (allowed: live, calibrated)"},
        {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose", "area": [ 1, 1, 1, 5 ] } })",
         "pointer.area: must have a width and a height"},
        {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose", "filter": { "beta": -1 } } })",
         "pointer.filter.beta: must be between 0 and 100"},
        {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose",
             "clicks": [ { "input": "jump" } ] } })",
         "pointer.clicks[0].input: no input \"jump\" in the configuration"},
        {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose",
             "clicks": [ { "input": "wave", "button": "double", "hold": true } ] } })",
         "pointer.clicks[0].hold: a double click cannot be held"},
        {R"({ "profile": 1, "configuration": "wave.json", "pointer": { "source": "nose",
             "dwell": { "time_ms": "soon" } } })",
         "pointer.dwell.time_ms: must be a number"},
        {R"({ "profile": 1, "configuration": "wave.json", )", "line 1, column 47: syntax error while parsing"},
    };
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("orv_profile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(wave, folder / "wave.json", std::filesystem::copy_options::overwrite_existing);
    const std::string file = (folder / "game.json").string();
    for (const Refusal& c : cases) {
        write_text(file, c.profile);
        const RunResult r = run_orv("check " + file);
        EXPECT_EQ(r.status, 1) << c.profile;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("orv: " + file + ": " + c.message), std::string::npos) << r.err;
    }
    // The configuration it names is checked as `orv check` checks any, under its own name.
    write_text((folder / "wave.json").string(), R"({ "schema_version": 2, "inputs": 3 })");
    write_text(file, R"({ "profile": 1, "configuration": "wave.json" })");
    const RunResult bad = run_orv("check " + file);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find((folder / "wave.json").string() + ": inputs"), std::string::npos) << bad.err;
    std::filesystem::copy_file(wave, folder / "wave.json", std::filesystem::copy_options::overwrite_existing);
    const RunResult good = run_orv("check " + file);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, "ok\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orv::host::test
