// The pointer of orv live without a network: pages as objects that send a synthesised session's lines,
// the pointer through the print back end, the profile and its configuration in a temporary directory.
#include "host/live/live_pointer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../pointer/pointer_fixture.hpp"
#include "config/temp_directory.hpp"
#include "host/session/session_writer.hpp"
#include "host/session/synth.hpp"
#include "support/tool_run.hpp"

namespace orv::host {
namespace {

using nlohmann::json;

// The right hand up holds the left button down (a drag) while the nose moves the pointer.
const std::string profile_text = R"({ "profile": 1, "configuration": "hands.json", "pointer": {
  "source": "nose", "area": [ 2.5, -1.5, 6.5, 2.5 ], "clicks": [ { "input": "right_up", "hold": true } ],
  "pause": "left_up" } })";

class LivePointerTest : public ::testing::Test {
public:  // the table of endings below reaches in
    struct Page {
        std::vector<json> messages;
        std::unique_ptr<SocketConnection> connection;
        void send(const std::string& line) { connection->on_message(line); }
    };

    void SetUp() override {
        test::write_text(configuration, test::raised_hands);
        profile = parse_profile((directory / "hands.profile.json").string(), profile_text, test::raised_hands);
        LiveSettings settings;
        settings.config_path = configuration.string();
        host = std::make_unique<LiveHost>(settings);
        host->set_log([this](const std::string& line) { log.push_back(line); });
        keys = std::make_unique<LiveKeys>(*key_output, host->configuration(), false,
                                          [this](const std::string& line) { log.push_back(line); });
        pointer = std::make_unique<LivePointer>(*keys, *profile.pointer, *pointer_output,
                                                [this](const std::string& line) { log.push_back(line); });
        host->set_listener(pointer.get());
    }

    void TearDown() override {
        if (host) host->set_listener(nullptr);
    }

    std::unique_ptr<Page> connect() {
        auto page = std::make_unique<Page>();
        page->connection = host->open([p = page.get()](std::string text) { p->messages.push_back(json::parse(text)); });
        return page;
    }

    // The session lines of a motion script, as a page sends them.
    std::vector<std::string> session(const std::string& motion) {
        const std::filesystem::path path = directory / ("motion_" + std::to_string(++sessions) + ".jsonl");
        {
            std::istringstream script(motion);
            SessionWriter writer(path.string(), configuration.string(), false);
            for (const orv_packet& packet : synthesise(parse_script(script, "test.motion"))) writer.write(1, packet);
        }
        std::istringstream in(test::slurp(path));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Sends the drag's frames until the button is down; true when it went down.
    bool drag(Page& page) {
        for (held = 0; held < drag_session.size(); ++held) {
            page.send(drag_session[held]);
            if (down() == 1) return true;
        }
        return false;
    }

    // Buttons down, from the printed lines.
    int down() const {
        int count = 0;
        for (const json& line : printed) {
            if (line.contains("button")) count += line["down"].get<bool>() ? 1 : -1;
        }
        return count;
    }

    orv::testing::TempDirectory directory;
    std::filesystem::path configuration = directory / "hands.json";
    Profile profile;
    std::vector<json> printed;
    std::vector<std::string> log;
    std::unique_ptr<KeyOutput> key_output = print_key_output([](std::string_view) {});
    std::unique_ptr<PointerOutput> pointer_output =
        print_pointer_output([this](std::string_view line) { printed.push_back(json::parse(line)); });
    std::unique_ptr<LiveKeys> keys;
    std::unique_ptr<LivePointer> pointer;  // both outlive the host's pages
    std::unique_ptr<LiveHost> host;
    int sessions = 0;
    std::size_t held = 0;  // the drag's frame where the button went down
    const std::vector<std::string> drag_session =
        session("at 0\nat 300\nnose 4.5 0.5\nright_wrist 2 -4\nat 900\nnose 6 0.5\nend 2000\n");
};

TEST_F(LivePointerTest, TheDrivingPageMovesThePointerAndItsAnswersShowIt) {
    auto page = connect();
    ASSERT_TRUE(drag(*page));
    bool moved = false;
    for (const json& line : printed) moved = moved || line.contains("pointer");
    EXPECT_TRUE(moved);
    const json& shown = page->messages.back()["pointer"];
    ASSERT_TRUE(shown.is_object()) << page->messages.back().dump();
    EXPECT_TRUE(shown["placed"]);
    EXPECT_FALSE(shown["frozen"]);
    EXPECT_EQ(shown["why"], "");
    // A second page's frames move nothing; its answers show no pointer, and the first page's button is up.
    auto second = connect();
    EXPECT_EQ(down(), 0);
    const std::size_t before = printed.size();
    second->send(drag_session.front());
    EXPECT_TRUE(second->messages.back()["pointer"].is_object());  // the newest page drives
    page->send(drag_session.back());
    EXPECT_TRUE(page->messages.back()["pointer"].is_null());
    for (std::size_t k = before; k < printed.size(); ++k) EXPECT_FALSE(printed[k].contains("button")) << printed[k].dump();
}

TEST_F(LivePointerTest, ThePauseInputFreezesThePointerAndTheAnswersSayWhy) {
    auto page = connect();
    for (const std::string& line : session("at 0\nat 300\nnose 4.5 0.5\nleft_wrist 7 -4\nat 800\nleft_wrist 7.6 10\n"
                                           "nose 6 0.5\nend 1500\n")) {
        page->send(line);
    }
    const json& shown = page->messages.back()["pointer"];
    EXPECT_TRUE(shown["frozen"]) << shown.dump();
    EXPECT_EQ(shown["why"], "paused");
}

// Every way a held button must come up while its input is still active.
struct Ending {
    std::string name;
    std::function<void(LivePointerTest& test, std::unique_ptr<LivePointerTest::Page>& page)> end;
};

class LivePointerEnding : public LivePointerTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(LivePointerEnding, BringsTheHeldButtonUp) {
    auto page = connect();
    ASSERT_TRUE(drag(*page));
    GetParam().end(*this, page);
    EXPECT_EQ(down(), 0);
    ASSERT_TRUE(printed.back().contains("button")) << printed.back().dump();
    EXPECT_FALSE(printed.back()["down"]);
}

INSTANTIATE_TEST_SUITE_P(
    Live, LivePointerEnding,
    ::testing::Values(
        Ending{"PageCloses", [](LivePointerTest&, std::unique_ptr<LivePointerTest::Page>& page) { page.reset(); }},
        Ending{"PageFallsSilent",
               [](LivePointerTest& test, std::unique_ptr<LivePointerTest::Page>&) {
                   test.pointer->check_silence(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
                   EXPECT_EQ(test.down(), 1) << "let go before the silence time";
                   test.pointer->check_silence(std::chrono::steady_clock::now() + LiveKeys::default_silence);
               }},
        Ending{"NewerPageConnects",
               [](LivePointerTest& test, std::unique_ptr<LivePointerTest::Page>&) { auto second = test.connect(); }},
        Ending{"ConfigurationChanges",
               [](LivePointerTest& test, std::unique_ptr<LivePointerTest::Page>&) {
                   test::write_text(test.configuration, test::slurp(test.configuration) + "\n");
                   EXPECT_TRUE(test.host->poll_configuration());
               }},
        Ending{"ConfigurationIsRefused",
               [](LivePointerTest& test, std::unique_ptr<LivePointerTest::Page>&) {
                   test::write_text(test.configuration, "{");
                   EXPECT_TRUE(test.host->poll_configuration());
               }},
        Ending{"HostStops",
               [](LivePointerTest& test, std::unique_ptr<LivePointerTest::Page>&) { test.pointer->release_all(); }}),
    [](const ::testing::TestParamInfo<Ending>& ending) { return ending.param.name; });

// A configuration that drops an input the profile names rests the pointer, with a notice, until one
// has it again.
TEST_F(LivePointerTest, AReloadWithoutTheProfilesInputRestsThePointer) {
    auto page = connect();
    ASSERT_TRUE(drag(*page));
    json without = json::parse(test::raised_hands);
    without["inputs"].erase(1);  // right_up
    test::write_text(configuration, without.dump());
    ASSERT_TRUE(host->poll_configuration());
    EXPECT_EQ(down(), 0);
    bool noticed = false;
    for (const std::string& line : log) noticed = noticed || line.find("no input \"right_up\"") != std::string::npos;
    EXPECT_TRUE(noticed);
    const std::size_t before = printed.size();
    page->send(drag_session.at(held + 1));
    EXPECT_TRUE(page->messages.back()["pointer"].is_null()) << page->messages.back().dump();
    EXPECT_EQ(printed.size(), before);
    test::write_text(configuration, test::raised_hands);
    ASSERT_TRUE(host->poll_configuration());
    page->send(drag_session.at(held + 2));
    EXPECT_TRUE(page->messages.back()["pointer"].is_object()) << page->messages.back().dump();
}

}  // namespace
}  // namespace orv::host
