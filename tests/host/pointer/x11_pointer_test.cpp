// The x11 pointer output against a real X server: Xvfb, a client covering the screen that logs the pointer
// events it receives (pointer_logger.cpp), and `orv replay PROFILE SESSION --pointer x11` of motion-script
// sessions. What the X client sees must be exactly what `--pointer print` prints, in pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pointer_fixture.hpp"
#include "support/tool_run.hpp"
#include "support/xvfb.hpp"

namespace orv::host::test {
namespace {

// A folder with the configuration, a profile naming it and a session synthesised from `motion`.
class Scene {
public:
    Scene(const std::string& pointer_json, const std::string& motion)
        : folder_(std::filesystem::temp_directory_path() / ("orv_x11_pointer_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder_);
        write_text(path("hands.json"), raised_hands);
        write_text(path("game.profile.json"),
                   R"({ "profile": 1, "configuration": "hands.json", "pointer": )" + pointer_json + "}");
        write_text(path("moves.motion"), motion);
        const RunResult synth = run_orv("synth " + path("moves.motion") + " -o " + path("moves.jsonl"));
        EXPECT_EQ(synth.status, 0) << synth.err;
    }
    ~Scene() { std::filesystem::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string replay(const std::string& output) const {
        return "replay --quiet --keys none --pointer " + output + " " + path("game.profile.json") + " " +
               path("moves.jsonl");
    }

private:
    std::filesystem::path folder_;
};

// The X events the printed lines make on a 640x480 screen (the first move is always sent).
std::vector<std::string> x_events(const std::string& printed) {
    std::vector<std::string> events;
    long x = -1;
    long y = -1;
    std::istringstream in(printed);
    for (std::string text; std::getline(in, text);) {
        const nlohmann::json line = nlohmann::json::parse(text);
        if (line.contains("pointer")) {
            const long px = std::lround(line["pointer"]["x"].get<double>() * 639);
            const long py = std::lround(line["pointer"]["y"].get<double>() * 479);
            if (px == x && py == y) continue;
            x = px;
            y = py;
            events.push_back("motion " + std::to_string(x) + " " + std::to_string(y));
        } else if (line.contains("button")) {
            const std::string name = line["button"];
            const int button = name == "left" ? 1 : name == "middle" ? 2 : 3;
            events.push_back((line["down"].get<bool>() ? "press " : "release ") + std::to_string(button) + " " +
                             std::to_string(x) + " " + std::to_string(y));
        }
    }
    return events;
}

// The nose moves the pointer (absolute), left_up clicks, right_up drags, staying still dwell-clicks, and
// while the shoulders are out of sight the nose moves but the pointer does not.
const std::string clicks =
    R"({ "source": "nose", "area": [ 2, -1.5, 6.5, 2.5 ], "dwell": { "radius": 0.03, "time_ms": 800 },
         "clicks": [ { "input": "left_up" }, { "input": "right_up", "hold": true } ] })";
const std::string clicks_motion =
    "at 0\nat 300\nnose 4.5 0.5\nleft_wrist 7 -4\nat 600\nleft_wrist 7.6 10\nright_wrist 2 -4\n"
    "at 900\nright_wrist 2 -4\nnose 6 0.5\nat 1200\nright_wrist 1.4 10\nnose 6 0.5\n"
    "at 2600\nnose 6 0.5\nhide left_shoulder\nat 2700\nnose 4 0.5\nat 3500\nnose 4 0.5\nshow left_shoulder\nend 4000\n";

TEST(X11Pointer, TheScreenSeesExactlyThePrintedMovesClicksDragAndDwell) {
    if (std::string_view(ORV_POINTER_LOGGER).empty()) GTEST_SKIP() << "this orv was built without the x11 pointer";
    const Scene scene(clicks, clicks_motion);
    const RunResult printed = run_orv(scene.replay("print"));
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::vector<std::string> expected = x_events(printed.out);
    // What the scene must show: a click, a drag (press, motion, release), a dwell click, and no motion
    // while tracking is lost (the move to x 4 comes only once the shoulders are back).
    std::size_t presses = 0;
    for (const std::string& e : expected) presses += e.starts_with("press 1");
    ASSERT_EQ(presses, 3u) << printed.out;

    const Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.why_not();
    XLogger logger(ORV_POINTER_LOGGER);
    ASSERT_TRUE(logger.wait_for("ready")) << "the pointer logger did not map its window";
    const RunResult r = run_orv(scene.replay("x11"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("\"button\""), std::string::npos);  // they went to X, not to the print output
    EXPECT_EQ(logger.finish(), expected);
}

TEST(X11Pointer, JoystickMovesOnTheScreenAsPrinted) {
    if (std::string_view(ORV_POINTER_LOGGER).empty()) GTEST_SKIP() << "this orv was built without the x11 pointer";
    const Scene scene(R"({ "source": "nose", "mapping": "joystick", "speed": 0.4 })",
                      "at 0\nat 200\nnose 5.8 0.5\nat 1000\nnose 5.8 0.5\nat 1200\nnose 4.5 -0.8\nend 2000\n");
    const RunResult printed = run_orv(scene.replay("print"));
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::vector<std::string> expected = x_events(printed.out);
    ASSERT_GT(expected.size(), 10u);
    const Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.why_not();
    XLogger logger(ORV_POINTER_LOGGER);
    ASSERT_TRUE(logger.wait_for("ready")) << "the pointer logger did not map its window";
    const RunResult r = run_orv(scene.replay("x11"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logger.finish(), expected);
}

// A signal in the middle of a drag: the button comes up on the X server before orv exits.
TEST(X11PointerStopped, BySigtermWhileDraggingLetsTheButtonGo) {
    if (std::string_view(ORV_POINTER_LOGGER).empty()) GTEST_SKIP() << "this orv was built without the x11 pointer";
    const Scene scene(R"({ "source": "nose", "clicks": [ { "input": "right_up", "hold": true } ] })",
                      "at 0\nat 300\nright_wrist 2 -4\nat 20000\nright_wrist 2 -4\n");
    const Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.why_not();
    XLogger logger(ORV_POINTER_LOGGER);
    ASSERT_TRUE(logger.wait_for("ready")) << "the pointer logger did not map its window";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t replay = spawn({ORV_TOOL, "replay", "--realtime", "--keys", "none", "--pointer", "x11",
                          scene.path("game.profile.json"), scene.path("moves.jsonl")},
                         &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(replay, 0);
    ASSERT_TRUE(logger.wait_for("press 1", false));
    ::kill(replay, SIGTERM);
    int status = 0;
    ::waitpid(replay, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    const std::vector<std::string> lines = logger.finish();
    std::vector<std::string> buttons;
    for (const std::string& line : lines) {
        if (!line.starts_with("motion")) buttons.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{"press 1", "release 1"}));
}

}  // namespace
}  // namespace orv::host::test
