// docs/configuration.md is checked as written: every JSON block is a configuration that `orv check`
// accepts, and every motion script replays against the configuration above it to exactly the events of
// the replay block (or the replay --explain block) after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/replay/replay.hpp"
#include "host/session/session.hpp"
#include "host/session/synth.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

struct Fence {
    std::string kind;  // the word after the opening ```
    std::string body;
    std::size_t line = 0;
};

std::vector<Fence> fences(const std::string& text) {
    std::vector<Fence> out;
    std::istringstream in(text);
    std::string line;
    std::size_t number = 0;
    bool inside = false;
    Fence current;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) != 0) {
            if (inside) current.body += line + "\n";
            continue;
        }
        if (inside) {
            out.push_back(current);
            inside = false;
        } else {
            current = Fence{line.substr(3), "", number};
            inside = true;
        }
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

class ConfigurationReference : public ::testing::Test {
protected:
    void SetUp() override { blocks = fences(slurp(source_path("docs/configuration.md"))); }
    std::vector<Fence> blocks;
};

TEST_F(ConfigurationReference, EveryJsonBlockPassesOrvCheck) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("orv_reference_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::size_t checked = 0;
    for (const Fence& f : blocks) {
        if (f.kind != "json") continue;
        const std::string path = (dir / ("block" + std::to_string(f.line) + ".json")).string();
        std::ofstream(path) << f.body;
        const RunResult r = run_orv("check " + path);
        EXPECT_EQ(r.status, 0) << "docs/configuration.md:" << f.line << ": " << r.err;
        EXPECT_EQ(r.out, "ok\n") << "docs/configuration.md:" << f.line;
        ++checked;
    }
    std::filesystem::remove_all(dir);
    EXPECT_GE(checked, 10u);
}

TEST_F(ConfigurationReference, EveryMotionScriptReplaysToTheEventsShown) {
    std::size_t replayed = 0;
    const Fence* config = nullptr;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const Fence& f = blocks[k];
        if (f.kind == "json") config = &f;
        if (f.kind != "motion") continue;
        ASSERT_NE(config, nullptr) << "docs/configuration.md:" << f.line << ": no configuration above the script";
        ASSERT_LT(k + 1, blocks.size());
        const Fence* expected = nullptr;
        for (std::size_t j = k + 1; j < blocks.size() && blocks[j].kind != "motion" && blocks[j].kind != "json"; ++j) {
            if (blocks[j].kind == "replay" || blocks[j].kind == "explain") {
                expected = &blocks[j];
                break;
            }
        }
        ASSERT_NE(expected, nullptr) << "docs/configuration.md:" << f.line << ": no replay block after the script";
        std::istringstream script_text(f.body);
        const Script script = parse_script(script_text, "docs/configuration.md");
        Session session;
        for (const orv_packet& p : synthesise(script)) session.frames.push_back(SessionFrame{p, 0});
        // An explain block shows the lines of replay --quiet --explain.
        ReplaySettings settings{true, 0};
        settings.explain = expected->kind == "explain";
        const std::vector<std::string> lines = replay("docs/configuration.md", config->body, session, settings);
        EXPECT_EQ(lines, lines_of(expected->body)) << "docs/configuration.md:" << f.line;
        ++replayed;
    }
    EXPECT_GE(replayed, 3u);
}

}  // namespace
}  // namespace orv::host::test
