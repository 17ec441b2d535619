// The x11 key output against a real X server: Xvfb, a client that holds the focus and logs the key events
// it receives (key_logger.cpp), and `orv replay --keys x11` of the platformer example's sessions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/platformer_keys.hpp"
#include "support/tool_run.hpp"

extern char** environ;

namespace orv::host::test {
namespace {

pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void end(pid_t& pid, int signal_number) {
    if (pid <= 0) return;
    ::kill(pid, signal_number);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// An Xvfb server on a display number of its own choosing; DISPLAY points at it while it lives.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) {
            why_ = "no pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "640x480x24"},
                     &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            why_ = "Xvfb cannot be started (is the xvfb package installed?)";
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
            char buffer[32];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            why_ = "Xvfb did not report a display within 15 s";
            end(pid_, SIGKILL);
            return;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        // libxdo keeps one keyboard description to the end (sanitizer builds would call it a leak).
        ::setenv("LSAN_OPTIONS", ("print_suppressions=0:suppressions=" + source_path("tests/host/keys/xdo_leaks.supp")).c_str(), 0);
        if (const char* previous = std::getenv("DISPLAY")) previous_display_ = previous;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    ~Xvfb() {
        end(pid_, SIGTERM);
        if (running()) {
            if (previous_display_.empty()) {
                ::unsetenv("DISPLAY");
            } else {
                ::setenv("DISPLAY", previous_display_.c_str(), 1);
            }
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return !display_.empty(); }
    const std::string& why_not() const { return why_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string previous_display_;
    std::string why_;
};

// The logging client; its lines go to a file, read after it has been told to finish.
class KeyLogger {
public:
    KeyLogger() : path_("/tmp/orv_key_log_" + std::to_string(::getpid()) + ".txt") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_ = spawn({ORV_KEY_LOGGER}, &actions);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~KeyLogger() {
        end(pid_, SIGKILL);
        std::remove(path_.c_str());
    }
    KeyLogger(const KeyLogger&) = delete;
    KeyLogger& operator=(const KeyLogger&) = delete;

    // Waits up to 20 s for a line of the log.
    bool wait_for(const std::string& line) const {
        for (int k = 0; k < 400; ++k) {
            if (("\n" + slurp(path_)).find("\n" + line + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Ends the client (it first takes in every event the server holds for it) and returns the key lines.
    std::vector<std::string> finish() {
        end(pid_, SIGTERM);
        std::vector<std::string> lines;
        std::istringstream in(slurp(path_));
        for (std::string line; std::getline(in, line);) {
            if (line != "ready") lines.push_back(line);
        }
        return lines;
    }

private:
    std::string path_;
    pid_t pid_ = -1;
};

const std::string platformer = source_path("examples/platformer/platformer.json");

class X11Keys : public ::testing::TestWithParam<PlatformerKeys> {};

TEST_P(X11Keys, TheFocusedWindowReceivesExactlyTheKeysOfEachActionMode) {
    if (std::string_view(ORV_KEY_LOGGER).empty()) GTEST_SKIP() << "this orv was built without x11 keys";
    const Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.why_not();
    KeyLogger logger;
    ASSERT_TRUE(logger.wait_for("ready")) << "the key logger did not take the focus";
    const RunResult r = run_orv("replay --quiet --keys x11 " + platformer + " " +
                                source_path("examples/platformer/" + GetParam().session));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(logger.finish(), GetParam().received);
}

INSTANTIATE_TEST_SUITE_P(Platformer, X11Keys, ::testing::ValuesIn(platformer_keys()),
                         [](const ::testing::TestParamInfo<PlatformerKeys>& p) { return p.param.name; });

// A signal in the middle of a hold: Left comes up on the X server before orv exits.
TEST(X11KeysStopped, BySigtermWhileHoldingLetsTheKeyGo) {
    if (std::string_view(ORV_KEY_LOGGER).empty()) GTEST_SKIP() << "this orv was built without x11 keys";
    const Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.why_not();
    KeyLogger logger;
    ASSERT_TRUE(logger.wait_for("ready")) << "the key logger did not take the focus";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t replay = spawn({ORV_TOOL, "replay", "--realtime", "--keys", "x11", platformer,
                          source_path("examples/platformer/lean.jsonl")},
                         &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(replay, 0);
    ASSERT_TRUE(logger.wait_for("press Left"));
    ::kill(replay, SIGTERM);
    int status = 0;
    ::waitpid(replay, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_EQ(logger.finish(), (std::vector<std::string>{"press Left", "release Left"}));
}

}  // namespace
}  // namespace orv::host::test
