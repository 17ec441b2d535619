// The check table over the squat example's recordings: its own footage fires it, the synthetic crouch is
// a look-alike that fires it (failing), the nod one that does not (passing), and a second input that the
// same squats fire is named as a conflict.
#include "host/live/check_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/temp_directory.hpp"
#include "host/driver/driver.hpp"
#include "support/tool_run.hpp"

namespace orv::host {
namespace {

const std::filesystem::path squat = std::filesystem::path(ORV_SOURCE_DIR) / "examples/squat";

class CheckTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(sessions);
        std::filesystem::copy_file(squat / "squats.jsonl", sessions / "squat.jsonl");
        std::filesystem::copy_file(squat / "crouch.jsonl", sessions / "lookalike_1.jsonl");
        std::filesystem::copy_file(squat / "nod.jsonl", sessions / "lookalike_2.jsonl");
        std::filesystem::copy_file(squat / "nod.jsonl", sessions / "movement_9.jsonl");  // of no input: left out
    }

    std::vector<CheckRow> rows(const std::string& text) {
        test::write_text(config, text);
        const Driver driver(config.string(), text);
        return check_recordings(config.string(), text, driver.configuration());
    }

    orv::testing::TempDirectory directory;
    std::filesystem::path config = directory / "squat.json";
    std::filesystem::path sessions = directory / "squat.json.sessions";
};

TEST_F(CheckTableTest, OwnRecordingsFireTheirInputAndLookAlikesFireNothing) {
    const std::vector<CheckRow> table = rows(test::slurp((squat / "squat.json").string()));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].recording, "lookalike_1.jsonl");
    EXPECT_FALSE(table[0].pass);
    EXPECT_EQ(table[0].verdict, "fails: a look-alike fires squat");
    EXPECT_EQ(table[0].conflicts, std::vector<std::string>{"squat"});
    EXPECT_EQ(table[1].recording, "lookalike_2.jsonl");
    EXPECT_TRUE(table[1].pass);
    EXPECT_EQ(table[1].verdict, "passes: fires nothing");
    EXPECT_EQ(table[2].recording, "squat.jsonl");
    EXPECT_EQ(table[2].input, "squat");
    EXPECT_TRUE(table[2].pass);
    EXPECT_EQ(table[2].verdict, "passes: fires squat");
}

TEST_F(CheckTableTest, ARecordingThatFiresAnotherInputNamesTheConflict) {
    nlohmann::json document = nlohmann::json::parse(test::slurp((squat / "squat.json").string()));
    nlohmann::json twin = document["inputs"][0];
    twin["id"] = "deep_squat";
    document["inputs"].push_back(twin);
    const std::vector<CheckRow> table = rows(document.dump());
    ASSERT_EQ(table.size(), 3u);
    EXPECT_FALSE(table[2].pass);
    EXPECT_EQ(table[2].conflicts, std::vector<std::string>{"deep_squat"});
    EXPECT_EQ(table[2].verdict, "fails: conflict, also fires deep_squat");
    EXPECT_EQ(table[0].verdict, "fails: a look-alike fires squat, deep_squat");
}

TEST_F(CheckTableTest, ARecordingThatCannotBeReadIsAFailingRowSayingWhy) {
    test::write_text(sessions / "lookalike_3.jsonl", "not a session\n");
    const std::vector<CheckRow> table = rows(test::slurp((squat / "squat.json").string()));
    ASSERT_EQ(table.size(), 4u);
    EXPECT_FALSE(table[2].pass);
    EXPECT_EQ(table[2].verdict.rfind("fails: cannot replay it: ", 0), 0u) << table[2].verdict;
    EXPECT_TRUE(lookalike_recording("lookalike_12.jsonl"));
    EXPECT_FALSE(lookalike_recording("lookalike_.jsonl"));
    EXPECT_FALSE(lookalike_recording("lookalike_1.json"));
}

}  // namespace
}  // namespace orv::host
