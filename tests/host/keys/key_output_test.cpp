#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/platformer_keys.hpp"
#include "support/tool_run.hpp"

extern char** environ;

namespace orv::host::test {
namespace {

const std::string platformer = source_path("examples/platformer/platformer.json");

std::vector<std::string> key_lines(const std::string& out) {
    std::vector<std::string> keys;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"key\":") != std::string::npos || line.find("\"text\":") != std::string::npos) {
            keys.push_back(line);
        }
    }
    return keys;
}

class PrintedKeys : public ::testing::TestWithParam<PlatformerKeys> {};

// The default output of orv replay prints what would be pressed, among the frame's other lines.
TEST_P(PrintedKeys, ReplayPrintsTheKeysOfEachActionMode) {
    const PlatformerKeys& c = GetParam();
    const RunResult r = run_orv("replay --quiet " + platformer + " " + source_path("examples/platformer/" + c.session));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(key_lines(r.out), c.printed);
}

INSTANTIATE_TEST_SUITE_P(Platformer, PrintedKeys, ::testing::ValuesIn(platformer_keys()),
                         [](const ::testing::TestParamInfo<PlatformerKeys>& p) { return p.param.name; });

// A copy of the lean session cut at 2500 ms, while Left is held, then `lost` frames without a person.
std::string cut_lean_session(const std::string& path, int lost) {
    std::ifstream in(source_path("examples/platformer/lean.jsonl"));
    std::ofstream out(path);
    std::int64_t last = 0;
    for (std::string line; std::getline(in, line);) {
        last = nlohmann::json::parse(line).at("t_ms").get<std::int64_t>();
        if (last > 2500) break;
        out << line << '\n';
    }
    for (int k = 1; k <= lost; ++k) out << "{\"t_ms\":" << 2500 + 33 * k << ",\"aspect\":1.7778,\"body\":[]}\n";
    return path;
}

TEST(KeysReleased, AtTheEndOfTheProgram) {
    const std::string path = cut_lean_session("/tmp/orv_keys_end_" + std::to_string(::getpid()) + ".jsonl", 0);
    const RunResult r = run_orv("replay --quiet " + platformer + " " + path);
    std::remove(path.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(key_lines(r.out), (std::vector<std::string>{printed_key(1900, "lean_left", "left", 37, true),
                                                          printed_key(2500, "lean_left", "left", 37, false)}));
}

TEST(KeysReleased, WhenTrackingIsLost) {
    const std::string path = cut_lean_session("/tmp/orv_keys_lost_" + std::to_string(::getpid()) + ".jsonl", 2);
    const RunResult r = run_orv("replay " + platformer + " " + path);
    std::remove(path.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"t_ms\":2533,\"input\":\"lean_left\",\"active\":false}"), std::string::npos) << r.out;
    EXPECT_EQ(key_lines(r.out), (std::vector<std::string>{printed_key(1900, "lean_left", "left", 37, true),
                                                          printed_key(2533, "lean_left", "left", 37, false)}));
}

// A running `orv replay --realtime`, its standard output read line by line.
class RunningReplay {
public:
    explicit RunningReplay(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        std::string tool = ORV_TOOL;
        argv.push_back(tool.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, ORV_TOOL, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~RunningReplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    RunningReplay(const RunningReplay&) = delete;
    RunningReplay& operator=(const RunningReplay&) = delete;

    // Reads until a line containing `text` arrived (true) or 20 s passed or the output ended (false).
    bool wait_for(const std::string& text) {
        for (int waited = 0; waited < 200; ++waited) {
            if (text_.find(text) != std::string::npos) return true;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(out_, buffer, sizeof buffer);
                if (n <= 0) return text_.find(text) != std::string::npos;
                text_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return false;
    }
    // Sends the signal, reads to the end and returns the exit status (128 + signal when killed by one).
    int stop(int signal_number) {
        ::kill(pid_, signal_number);
        char buffer[4096];
        for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& text() const { return text_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

class StoppedBySignal : public ::testing::TestWithParam<int> {};

// The signal ends the replay in order: the held key comes up, then the program exits with 128 + signal.
TEST_P(StoppedBySignal, LetsTheHeldKeyGo) {
    RunningReplay replay({"replay", "--realtime", "--quiet", platformer, source_path("examples/platformer/lean.jsonl")});
    ASSERT_TRUE(replay.wait_for("\"down\":true")) << replay.text();
    EXPECT_EQ(replay.stop(GetParam()), 128 + GetParam());
    const std::vector<std::string> keys = key_lines(replay.text());
    ASSERT_EQ(keys.size(), 2u) << replay.text();
    EXPECT_EQ(keys[0], printed_key(1900, "lean_left", "left", 37, true));
    EXPECT_EQ(keys[1].find("\"input\":\"lean_left\",\"key\":\"left\",\"code\":37,\"down\":false}"), keys[1].find(",") + 1)
        << keys[1];
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param == SIGINT ? "Int" : "Term"; });

TEST(KeyOutputs, SystemShortcutRefusedOnTheDesktopNamingTheInput) {
    const std::string path = "/tmp/orv_keys_system_" + std::to_string(::getpid()) + ".json";
    std::ofstream(path) << R"({"schema_version": 2, "inputs": [{"id": "switch_window", "name": "n", "action": "a",
        "keyboard": [{"keys": [18, 9]}], "steps": [{"id": "s", "constraints": [
        {"id": "c", "landmark": "nose", "cell": [0, 0, 9, 9], "type": "required", "priority": "high"}]}]}]})";
    const std::string session = source_path("examples/platformer/jump.jsonl");
    // orv live refuses it before it serves anything.
    for (const std::string& command : {"replay " + path + " " + session, "live --port 0 " + path}) {
        for (const char* keys : {"x11", "uinput"}) {
            const RunResult r = run_orv(command + " --keys " + keys);
            EXPECT_EQ(r.status, 1) << command << " --keys " << keys;
            EXPECT_EQ(r.err, "orv: input \"switch_window\" has the system shortcut alt+tab; refusing to perform it "
                             "without --allow-system-shortcuts\n");
            EXPECT_EQ(r.out, "");
        }
    }
    const RunResult printed = run_orv("replay --keys print " + path + " " + session);
    EXPECT_EQ(printed.status, 0) << printed.err;
    std::remove(path.c_str());
}

TEST(KeyOutputs, UinputSaysWhyItCannotOpenTheDevice) {
    const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "/dev/uinput is writable here, so the refusal cannot be seen";
    }
    const RunResult r =
        run_orv("replay --keys uinput " + platformer + " " + source_path("examples/platformer/jump.jsonl"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("orv: --keys uinput: cannot open /dev/uinput: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(KeyOutputs, NoneAndUnknownBackEnds) {
    const std::string session = source_path("examples/platformer/jump.jsonl");
    const RunResult none = run_orv("replay --quiet --keys none " + platformer + " " + session);
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(key_lines(none.out), std::vector<std::string>{});
    EXPECT_NE(none.out.find("\"event\":\"jump\""), std::string::npos);
    const RunResult unknown = run_orv("replay --keys xtest " + platformer + " " + session);
    EXPECT_EQ(unknown.status, 2);
}

}  // namespace
}  // namespace orv::host::test
