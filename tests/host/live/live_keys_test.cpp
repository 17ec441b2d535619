// The live host's keyboard without a network: pages as objects that send the example sessions' lines,
// keys through the print back end, the configuration in a temporary directory.
#include "host/live/live_keys.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "config/temp_directory.hpp"
#include "config/configuration.hpp"
#include "host/replay/replay.hpp"
#include "host/session/session.hpp"
#include "support/tool_run.hpp"
#include "host/driver/tracker.hpp"

namespace orv::host {
namespace {

using nlohmann::json;

std::filesystem::path example(const std::string& name) { return std::filesystem::path(ORV_SOURCE_DIR) / "examples" / name; }

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::istringstream in(test::slurp(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::string left_down = R"({"t_ms":1900,"input":"lean_left","key":"left","code":37,"down":true})";
const std::string left_up = R"({"t_ms":1900,"input":"lean_left","key":"left","code":37,"down":false})";

class LiveKeysTest : public ::testing::Test {
public:  // the table of endings below reaches in
    struct Page {
        std::vector<json> messages;
        std::unique_ptr<SocketConnection> connection;
        void send(const std::string& line) { connection->on_message(line); }
    };

    void start(const std::string& example_config, KeyOutput* output = nullptr) {
        test::write_text(config, test::slurp(example(example_config)));
        LiveSettings settings;
        settings.config_path = config.string();
        host = std::make_unique<LiveHost>(settings);
        host->set_log([this](const std::string& line) { log.push_back(line); });
        keys = std::make_unique<LiveKeys>(output != nullptr ? *output : *printed, host->configuration(), false,
                                          [this](const std::string& line) { log.push_back(line); });
        host->set_listener(keys.get());
    }

    std::unique_ptr<Page> connect() {
        auto page = std::make_unique<Page>();
        page->connection = host->open([p = page.get()](std::string text) { p->messages.push_back(json::parse(text)); });
        return page;
    }

    // Sends the lean session's frames up to the one where Left goes down (t = 1900 ms, line `held`), or
    // all of them when this page presses no keys; true when Left went down.
    bool lean_left(Page& page) {
        for (std::size_t k = 0; k < lean.size(); ++k) {
            page.send(lean[k]);
            if (keys->keys_down() != 0) {
                held = k;
                return true;
            }
        }
        return false;
    }

    void TearDown() override {
        if (host) host->set_listener(nullptr);
    }

    orv::testing::TempDirectory directory;
    std::filesystem::path config = directory / "config.json";
    std::vector<std::string> pressed;
    std::unique_ptr<KeyOutput> printed = print_key_output([this](std::string_view l) { pressed.emplace_back(l); });
    std::vector<std::string> log;
    std::unique_ptr<LiveKeys> keys;  // outlives the host's pages
    std::unique_ptr<LiveHost> host;
    const std::vector<std::string> lean = lines_of(example("platformer/lean.jsonl"));
    std::size_t held = 0;
};

TEST_F(LiveKeysTest, APagePressesTheKeysReplayPresses) {
    start("platformer/platformer.json");
    auto page = connect();
    for (const std::string& line : lean) page->send(line);

    ReplaySettings settings;
    settings.quiet = true;
    std::vector<std::string> replayed;
    const auto out = print_key_output([&](std::string_view l) { replayed.emplace_back(l); });
    settings.keys = out.get();
    const std::string text = configuration_text(config.string());
    replay(config.string(), text, load_session(example("platformer/lean.jsonl").string()), settings);
    ASSERT_EQ(pressed.size(), 4u);
    EXPECT_EQ(pressed, replayed);
    EXPECT_EQ(keys->keys_down(), 0u);
}

// Every way a held key must come up while its input is still active.
struct Ending {
    std::string name;
    std::function<void(LiveKeysTest& test, std::unique_ptr<LiveKeysTest::Page>& page)> end;
    std::string logged;  // a line the host logs about it, when it does
    std::string up = left_up;
};

class LiveKeysEnding : public LiveKeysTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(LiveKeysEnding, LetsTheHeldKeyGo) {
    start("platformer/platformer.json");
    auto page = connect();
    ASSERT_TRUE(lean_left(*page));
    ASSERT_EQ(pressed.back(), left_down);
    GetParam().end(*this, page);
    EXPECT_EQ(pressed.back(), GetParam().up);
    EXPECT_EQ(keys->keys_down(), 0u);
    if (!GetParam().logged.empty()) {
        bool found = false;
        for (const std::string& line : log) found = found || line.find(GetParam().logged) != std::string::npos;
        EXPECT_TRUE(found) << "no log line with \"" << GetParam().logged << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Live, LiveKeysEnding,
    ::testing::Values(
        Ending{"PageCloses", [](LiveKeysTest&, std::unique_ptr<LiveKeysTest::Page>& page) { page.reset(); }, ""},
        Ending{"PageFallsSilent",
               [](LiveKeysTest& test, std::unique_ptr<LiveKeysTest::Page>&) {
                   test.keys->check_silence(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
                   EXPECT_EQ(test.keys->keys_down(), 1u) << "let go before the silence time";
                   test.keys->check_silence(std::chrono::steady_clock::now() + LiveKeys::default_silence);
               },
               "keys let go: page 1 sent no frame for 2000 ms"},
        Ending{"NewerPageConnects",
               [](LiveKeysTest& test, std::unique_ptr<LiveKeysTest::Page>&) {
                   auto second = test.connect();
                   EXPECT_EQ(test.keys->driving_page(), 2u);
                   second.reset();
                   EXPECT_EQ(test.keys->driving_page(), 1u);
               },
               "keys follow page 2"},
        Ending{"ConfigurationChanges",
               [](LiveKeysTest& test, std::unique_ptr<LiveKeysTest::Page>&) {
                   test::write_text(test.config, test::slurp(test.config) + "\n");
                   EXPECT_TRUE(test.host->poll_configuration());
               },
               "configuration reloaded"},
        Ending{"ConfigurationIsRefused",
               [](LiveKeysTest& test, std::unique_ptr<LiveKeysTest::Page>&) {
                   test::write_text(test.config, "{");
                   EXPECT_TRUE(test.host->poll_configuration());
               },
               ""},
        Ending{"HostStops", [](LiveKeysTest& test, std::unique_ptr<LiveKeysTest::Page>&) { test.keys->release_all(); }, ""},
        Ending{"TrackingIsLost",
               [](LiveKeysTest& test, std::unique_ptr<LiveKeysTest::Page>& page) {
                   json frame = json::parse(test.lean.at(test.held + 1));  // still leaning, but nothing is seen
                   frame["t_ms"] = 2000;
                   for (json& landmark : frame["body"]) landmark[3] = 0;
                   page->send(frame.dump());
                   EXPECT_FALSE(page->messages.back()["tracked"]) << page->messages.back().dump();
               },
               "", R"({"t_ms":2000,"input":"lean_left","key":"left","code":37,"down":false})"}),
    [](const ::testing::TestParamInfo<Ending>& p) { return p.param.name; });

TEST_F(LiveKeysTest, OnlyTheNewestPagePressesKeys) {
    start("platformer/platformer.json");
    auto older = connect();
    auto newer = connect();
    EXPECT_FALSE(lean_left(*older));  // the whole session: no key
    EXPECT_TRUE(pressed.empty());
    EXPECT_FALSE(older->messages.back()["keys"]);  // and its answers say so
    ASSERT_TRUE(lean_left(*newer));
    EXPECT_TRUE(newer->messages.back()["keys"]);
    EXPECT_EQ(pressed, std::vector<std::string>{left_down});
    newer.reset();
    EXPECT_EQ(pressed.back(), left_up);
    EXPECT_EQ(keys->driving_page(), 1u);
}

TEST_F(LiveKeysTest, GestureControlsPressNoKeys) {
    start("fist/fist.json");  // a grab (ctrl+c), then the record toggle gesture at 3367 ms
    auto page = connect();
    bool toggled = false;
    for (const std::string& line : lines_of(example("fist/grab.jsonl"))) {
        page->send(line);
        toggled = toggled || page->messages.back()["controls"] == json::array({"record_toggle"});
    }
    EXPECT_TRUE(toggled);
    ASSERT_EQ(pressed.size(), 4u);
    for (const std::string& line : pressed) EXPECT_EQ(json::parse(line)["t_ms"], 2400) << line;
}

// An output that reaches the desktop, as x11 and uinput do; it only counts the keys.
class DesktopKeys final : public KeyOutput {
public:
    const char* name() const noexcept override { return "desktop"; }
    bool reaches_desktop() const noexcept override { return true; }
    bool sends(const KeyInfo&) const noexcept override { return true; }
    bool types(char32_t) const noexcept override { return true; }
    void key(const KeySource&, const KeyInfo&, bool down) noexcept override { down_ += down ? 1 : -1; ++keys_; }
    void text(const KeySource&, const PreparedText&) noexcept override { ++keys_; }
    int down_ = 0;
    int keys_ = 0;
};

TEST_F(LiveKeysTest, ASystemShortcutArrivingWithAReloadIsRefusedNamingTheInput) {
    DesktopKeys desktop;
    start("platformer/platformer.json", &desktop);
    auto page = connect();
    ASSERT_TRUE(lean_left(*page));
    EXPECT_EQ(desktop.down_, 1);
    json changed = json::parse(test::slurp(config));
    changed["inputs"][0]["keyboard"] = json::parse(R"([{"keys": [18, 9]}])");  // alt+tab
    test::write_text(config, changed.dump());
    ASSERT_TRUE(host->poll_configuration());
    EXPECT_EQ(desktop.down_, 0);
    EXPECT_EQ(log.back(),
              "input \"lean_left\" has the system shortcut alt+tab; refusing to perform it without "
              "--allow-system-shortcuts; no keys until the configuration changes");
    const int before = desktop.keys_;
    page = connect();
    EXPECT_FALSE(lean_left(*page));
    EXPECT_EQ(desktop.keys_, before);
    page.reset();
    host.reset();
    keys.reset();  // before the output it presses on
}

}  // namespace
}  // namespace orv::host
