// docs/profiles.md is checked as written: every JSON block is a profile that `orv check` accepts beside
// the example configurations it names, its sample lines are what `orv replay` prints for the wave example,
// and every refusal of a profile has its row in the refusal table.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/profile_refusals.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

class ProfilesReference : public ::testing::Test {
protected:
    void SetUp() override {
        text = slurp(source_path("docs/profiles.md"));
        folder = std::filesystem::temp_directory_path() / ("orv_profiles_doc_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        for (const char* example : {"wave/wave.json", "fist/fist.json"}) {
            const std::filesystem::path from = source_path(std::string("examples/") + example);
            std::filesystem::copy_file(from, folder / from.filename(), std::filesystem::copy_options::overwrite_existing);
        }
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string text;
    std::filesystem::path folder;
};

TEST_F(ProfilesReference, EveryJsonBlockPassesOrvCheck) {
    const std::regex block("```json\n([^`]*)```");
    std::size_t checked = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), block), end; it != end; ++it) {
        const std::string path = (folder / ("block" + std::to_string(checked) + ".json")).string();
        write_text(path, (*it)[1].str());
        const RunResult r = run_orv("check " + path);
        EXPECT_EQ(r.status, 0) << (*it)[1].str() << r.err;
        EXPECT_EQ(r.out, "ok\n");
        ++checked;
    }
    EXPECT_GE(checked, 2u);
}

TEST_F(ProfilesReference, TheSampleLinesAreWhatTheFirstProfileReplays) {
    const std::regex block("```json\n([^`]*)```");
    std::smatch first;
    ASSERT_TRUE(std::regex_search(text, first, block));
    write_text((folder / "wave.profile.json").string(), first[1].str());
    const std::string session = (folder / "wave.jsonl").string();
    ASSERT_EQ(run_orv("synth " + source_path("examples/wave/wave.motion") + " -o " + session).status, 0);
    const RunResult r = run_orv("replay -q " + (folder / "wave.profile.json").string() + " " + session);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t samples = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("    {\"t_ms\":")) continue;
        EXPECT_NE(r.out.find(line.substr(4) + "\n"), std::string::npos) << line << "\n" << r.out;
        ++samples;
    }
    EXPECT_GE(samples, 3u);
}

TEST_F(ProfilesReference, EveryRefusalHasItsRowInTheTable) {
    // The table's first column, placeholders in capitals (NAME, LOW) and "…" standing for any text.
    std::vector<std::regex> rows;
    const std::size_t table = text.find("| Message | Meaning |");
    ASSERT_NE(table, std::string::npos);
    std::istringstream in(text.substr(table));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line) && line.starts_with("| ")) {
        const std::string cell = line.substr(2, line.find(" | ") - 2);
        std::string pattern;
        for (std::size_t i = 0; i < cell.size(); ++i) {
            if (cell.compare(i, 3, "…") == 0) {
                pattern += ".*";
                i += 2;
            } else if (std::isupper(static_cast<unsigned char>(cell[i])) && i + 1 < cell.size() &&
                       std::isupper(static_cast<unsigned char>(cell[i + 1]))) {
                while (i < cell.size() && std::isupper(static_cast<unsigned char>(cell[i]))) ++i;
                --i;
                pattern += ".*";
            } else if (std::string("\\^$.|?*+()[]{}").find(cell[i]) != std::string::npos) {
                pattern += std::string("\\") + cell[i];
            } else {
                pattern += cell[i];
            }
        }
        for (std::size_t at = 0; (at = pattern.find(" / ")) != std::string::npos;) pattern.replace(at, 3, "|");
        rows.emplace_back(pattern);
    }
    ASSERT_GT(rows.size(), 10u);
    for (const ProfileRefusal& c : profile_refusals) {
        const std::string message = c.message;  // with its place: a row may stand anywhere in it
        bool found = false;
        for (const std::regex& row : rows) found = found || std::regex_search(message, row);
        EXPECT_TRUE(found) << message;
    }
}

}  // namespace
}  // namespace orv::host::test
