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
#include "support/xvfb.hpp"

extern char** environ;

namespace orv::host::test {
namespace {

const std::string platformer = source_path("examples/platformer/platformer.json");

class X11Keys : public ::testing::TestWithParam<PlatformerKeys> {};

TEST_P(X11Keys, TheFocusedWindowReceivesExactlyTheKeysOfEachActionMode) {
    if (std::string_view(ORV_KEY_LOGGER).empty()) GTEST_SKIP() << "this orv was built without x11 keys";
    const Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.why_not();
    XLogger logger(ORV_KEY_LOGGER);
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
    XLogger logger(ORV_KEY_LOGGER);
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
