// Profiles: what a good one gives, and each refusal naming the file and the field, through `orv check`.
#include "host/profile/profile.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/profile_refusals.hpp"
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

TEST(Profile, CheckRefusesABadFieldNamingTheFileAndTheField) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("orv_profile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(wave, folder / "wave.json", std::filesystem::copy_options::overwrite_existing);
    const std::string file = (folder / "game.json").string();
    for (const ProfileRefusal& c : profile_refusals) {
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
    // And so is each program's, under its own name.
    write_text((folder / "browse.json").string(), R"({ "schema_version": 2, "inputs": 3 })");
    write_text(file, R"({ "profile": 1, "configuration": "wave.json", "programs": [
        { "class": "firefox", "configuration": "browse.json" } ] })");
    const RunResult program = run_orv("check " + file);
    EXPECT_EQ(program.status, 1);
    EXPECT_NE(program.err.find((folder / "browse.json").string() + ": inputs"), std::string::npos) << program.err;
    std::filesystem::copy_file(wave, folder / "browse.json", std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(run_orv("check " + file).status, 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orv::host::test

namespace orv::host::test {
namespace {

// `orv replay PROFILE SESSION`: the profile's key output unless --keys says otherwise, and its
// configuration is one of the replay's inputs, which --timeline never overwrites.
TEST(ProfileReplay, TakesTheProfilesKeysUnlessGivenAndKeepsItsConfiguration) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("orv_profile_replay_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string configuration = (folder / "wave.json").string();
    std::filesystem::copy_file(wave, configuration, std::filesystem::copy_options::overwrite_existing);
    const std::string profile = (folder / "wave.profile.json").string();
    write_text(profile, R"({ "profile": 1, "configuration": "wave.json", "keys": "none",
                            "pointer": { "source": "right_wrist", "clicks": [ { "input": "wave" } ] } })");
    const std::string session = (folder / "wave.jsonl").string();
    ASSERT_EQ(run_orv("synth " + source_path("examples/wave/wave.motion") + " -o " + session).status, 0);

    const RunResult quiet = run_orv("replay -q " + profile + " " + session);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out.find("\"key\""), std::string::npos);
    EXPECT_NE(quiet.out.find(R"("button":"left","down":true)"), std::string::npos);
    const RunResult keys = run_orv("replay -q --keys print --pointer none " + profile + " " + session);
    ASSERT_EQ(keys.status, 0) << keys.err;
    EXPECT_NE(keys.out.find(R"("key":"space")"), std::string::npos);
    EXPECT_EQ(keys.out.find("\"button\""), std::string::npos);

    const std::string before = slurp(configuration);
    const RunResult over = run_orv("replay -q " + profile + " " + session + " --timeline " + configuration);
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(slurp(configuration), before);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orv::host::test
