#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

struct BadCall {
    std::string name;
    std::string args;
    int status;
    std::string message;  // the one line on standard error, without "orv: " and the line feed
};

// Scratch files of this test process (the cases run as separate processes, possibly at once).
const std::string scratch = "/tmp/orv_cli_" + std::to_string(::getpid());
const std::string bad_session = scratch + "_bad_session.jsonl";
const std::string bad_config = scratch + "_bad_config.json";
const std::string bad_script = scratch + "_bad_script.motion";
// Numbers beyond the range of a double, where nothing reads them.
const std::string huge_session = scratch + "_huge_session.jsonl";
const std::string huge_config = scratch + "_huge_config.json";
const std::string huge_script = scratch + "_huge_script.motion";

class ToolBadInput : public ::testing::TestWithParam<BadCall> {
protected:
    static void SetUpTestSuite() {
        std::ofstream(bad_session) << "{\"t_ms\":0,\"aspect\":1,\"body\":[]}\n{\"t_ms\":40,\"aspect\":1,\"body\":[1,2]}\n";
        std::ofstream(bad_config) << "{\"schema_version\": 2, \"inputs\": [], \"extra\": 1}\n";
        std::ofstream(bad_script) << "at 0\nright_wrist 1 2\nhand right wave\n";
        std::ofstream(huge_session) << "{\"t_ms\":0,\"aspect\":1,\"body\":[]}\n{\"t_ms\":40,\"aspect\":1,\"body\":[],\"note\":1e400}\n";
        std::ofstream(huge_config) << "{\"schema_version\": 2,\n \"inputs\": [], \"extra\": -1e400}\n";
        std::ofstream(huge_script) << "at 0\nright_wrist 1e400 2\n";
    }
    static void TearDownTestSuite() {
        for (const std::string& path : {bad_session, bad_config, bad_script, huge_session, huge_config, huge_script}) {
            std::remove(path.c_str());
        }
    }
};

// Every failure is one line on standard error, nothing on standard output, and a non-zero status.
TEST_P(ToolBadInput, OneLineMessageAndFailureStatus) {
    const BadCall& c = GetParam();
    const RunResult r = run_orv(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err, "orv: " + c.message + "\n");
}

const std::string wave_config = source_path("examples/wave/wave.json");
const std::string wave_session = source_path("examples/wave/wave.jsonl");

INSTANTIATE_TEST_SUITE_P(
    Calls, ToolBadInput,
    ::testing::Values(
        BadCall{"NoSubcommand", "", 2, "A subcommand is required (see orv --help)"},
        BadCall{"UnknownSubcommand", "dance", 2, "unknown subcommand \"dance\" (see orv --help)"},
        BadCall{"CheckUnknownFlag", "check --fast x.json", 2,
                "The following argument was not expected: --fast (see orv check --help)"},
        // Words from the command line reach the terminal with C1 controls and broken UTF-8 escaped.
        BadCall{"UnknownSubcommandWithControls", "'d\xc2\x9b" "2J\x9b\xc3\xa9'", 2,
                "unknown subcommand \"d\\u009b2J\\x9b\xc3\xa9\" (see orv --help)"},
        BadCall{"CheckUnknownFlagWithControls", "check '--f\xc2\x9d' x.json", 2,
                "The following argument was not expected: --f\\u009d (see orv check --help)"},
        BadCall{"CheckMissingFileWithControls", "check '/nonexistent/\xc2\x9b" "2J.json'", 1,
                "/nonexistent/\\u009b2J.json: cannot open configuration: No such file or directory"},
        BadCall{"CheckMissingFile", "check /nonexistent/c.json", 1,
                "/nonexistent/c.json: cannot open configuration: No such file or directory"},
        BadCall{"CheckDirectory", "check /tmp", 1, "/tmp: cannot open configuration: Is a directory"},
        BadCall{"CheckInvalid", "check " + bad_config, 1,
                bad_config + ": extra: Unknown configuration field: extra"},
        BadCall{"FmtInvalid", "fmt " + bad_config, 1,
                bad_config + ": extra: Unknown configuration field: extra"},
        BadCall{"FmtMissingArgument", "fmt", 2, "CONFIG is required (see orv fmt --help)"},
        BadCall{"ReplayMissingSession", "replay " + wave_config + " /nonexistent/s.jsonl", 1,
                "/nonexistent/s.jsonl: cannot open session file: No such file or directory"},
        BadCall{"ReplayMalformedLine", "replay " + wave_config + " " + bad_session, 1,
                bad_session +
                    ":2: \"body\" must be a list of 33 landmarks, or empty when no person was found"},
        BadCall{"ReplayInvalidConfig", "replay " + bad_config + " " + wave_session, 1,
                bad_config + ": extra: Unknown configuration field: extra"},
        BadCall{"ReplayUnknownFlag", "replay --loud " + wave_config + " " + wave_session, 2,
                "The following argument was not expected: --loud (see orv replay --help)"},
        BadCall{"ReplayNegativeLeadIn", "replay --lead-in -5 " + wave_config + " " + wave_session, 2,
                "--lead-in: Value -5 not in range 0 to 600000 (see orv replay --help)"},
        BadCall{"SynthMissingScript", "synth /nonexistent/m.motion", 1, "/nonexistent/m.motion: cannot open motion script: No such file or directory"},
        BadCall{"SynthBadScript", "synth " + bad_script, 1,
                bad_script +
                    ":3: unknown gesture \"wave\" (none, thumb, v, ok, open_palm, fist, off, fingers)"},
        BadCall{"SynthUnwritableOutput", "synth " + source_path("examples/wave/wave.motion") + " -o /nonexistent/out.jsonl",
                1, "/nonexistent/out.jsonl: cannot write session file: the folder /nonexistent does not exist"},
        BadCall{"RecordUnknownLandmark", "record " + wave_session + " --landmarks right_wrist,tail --id w", 1,
                "--landmarks: Unknown landmark: tail"},
        BadCall{"RecordMissingId", "record " + wave_session + " --landmarks right_wrist", 2,
                "--id is required (see orv record --help)"},
        BadCall{"RecordMalformedSession", "record " + bad_session + " --landmarks nose --id n", 1,
                bad_session +
                    ":2: \"body\" must be a list of 33 landmarks, or empty when no person was found"},
        BadCall{"CheckOutOfRangeNumber", "check " + huge_config, 1, huge_config + ": line 2, column 30: number overflow parsing '-1e400'"},
        BadCall{"FmtOutOfRangeNumber", "fmt " + huge_config, 1, huge_config + ": line 2, column 30: number overflow parsing '-1e400'"},
        BadCall{"DrawOutOfRangeNumber", "draw " + huge_config, 1, huge_config + ": line 2, column 30: number overflow parsing '-1e400'"},
        BadCall{"ReplayOutOfRangeConfig", "replay " + huge_config + " " + wave_session, 1, huge_config + ": line 2, column 30: number overflow parsing '-1e400'"},
        BadCall{"ReplayOutOfRangeFrame", "replay " + wave_config + " " + huge_session, 1, huge_session + ":2: invalid JSON at column 44: number overflow parsing '1e400'"},
        BadCall{"RecordOutOfRangeFrame", "record " + huge_session + " --landmarks nose --id n", 1, huge_session + ":2: invalid JSON at column 44: number overflow parsing '1e400'"},
        BadCall{"SynthOutOfRangeNumber", "synth " + huge_script, 1,
                huge_script + ":2: right_wrist u must be a number, not \"1e400\""}),
    [](const ::testing::TestParamInfo<BadCall>& p) { return p.param.name; });

TEST(Tool, HelpGoesToStandardOutput) {
    for (const char* command : {"--help", "replay --help", "synth --help", "record --help", "check --help", "fmt --help"}) {
        const RunResult r = run_orv(command);
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << command;
        EXPECT_EQ(r.err, "");
    }
}

// What `orv live --help` says about --record is what it does: an existing file and the configuration are
// refused before anything is served, and neither loses a byte.
TEST(Tool, LiveRecordsOnlyIntoANewFileAsItsHelpSays) {
    const RunResult help = run_orv("live --help");
    EXPECT_NE(help.out.find("must not exist yet"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("never the configuration file"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--append"), std::string::npos) << help.out;

    const std::string config = scratch + "_live.json";
    const std::string session = scratch + "_live.jsonl";
    const std::string config_text = slurp(source_path("examples/squat/squat.json"));
    const std::string session_text = "{\"t_ms\":0,\"aspect\":1,\"body\":[]}\n";
    write_text(config, config_text);
    write_text(session, session_text);
    struct Case {
        std::string args;
        std::string message;
    };
    for (const Case& c : {Case{"--record " + session, session + ": exists already; record into a new file, or give --append to continue it"},
                          Case{"--record " + config, config + ": is the configuration file; record into another file"},
                          Case{"--record " + config + " --append", config + ": is the configuration file; record into another file"}}) {
        const RunResult r = run_orv("live " + config + " --keys none " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "orv: " + c.message + "\n");
    }
    EXPECT_EQ(slurp(config), config_text);
    EXPECT_EQ(slurp(session), session_text);
    const RunResult alone = run_orv("live " + config + " --append");
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--append requires --record"), std::string::npos) << alone.err;
    std::remove(config.c_str());
    std::remove(session.c_str());
}

// --web names the page's folder: one without the page is refused before anything is served.
TEST(Tool, LiveRefusesAWebFolderWithoutThePage) {
    const std::string folder = scratch + "_web";
    std::filesystem::create_directories(folder);
    const RunResult r = run_orv("live " + source_path("examples/squat/squat.json") + " --keys none --web " + folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orv: " + folder + ": holds no index.html; --web names the folder of the live page\n");
    std::filesystem::remove(folder);
}
#ifdef ORV_HAVE_LIVE
// A video that ffprobe would wait on for ever (a FIFO nobody writes) or read without end (a device) is
// refused before anything is served, with a message, instead of a start that hangs in silence.
TEST(Tool, LiveRefusesAVideoThatIsNotARegularFileAtOnce) {
    const std::string fifo = scratch + "_camera.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string config = source_path("examples/squat/squat.json");
    for (const std::string& video : {fifo, std::string("/dev/zero")}) {
        const RunResult r = run_orv("live " + config + " --keys none --port 0 --video " + video);
        EXPECT_EQ(r.status, 1) << video;
        EXPECT_EQ(r.out, "") << video;
        EXPECT_EQ(r.err, "orv: " + video + ": is not a regular file (a FIFO, a device or a socket); give a video file\n");
    }
    std::remove(fifo.c_str());
}
#endif

TEST(Tool, VersionIsTheProjectVersion) {
    const RunResult r = run_orv("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("orv ") + ORV_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(Tool, CheckSaysOk) {
    const RunResult r = run_orv("check " + wave_config);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(r.err, "");
}

TEST(Tool, FmtIsCanonicalAndStable) {
    const RunResult first = run_orv("fmt " + wave_config);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.find("    \"inputs\""), first.out.find("\"inputs\"") - 4);  // four-space indentation
    EXPECT_EQ(first.out.back(), '\n');
    const std::string path = scratch + "_fmt.json";
    std::ofstream(path) << first.out;
    const RunResult second = run_orv("fmt " + path);
    EXPECT_EQ(second.out, first.out);
    std::remove(path.c_str());
}

TEST(Tool, SynthWritesTheCommittedSession) {
    const RunResult r = run_orv("synth " + source_path("examples/wave/wave.motion"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, slurp(wave_session));
}

TEST(Tool, ReplayPrintsEventsAndActivity) {
    const RunResult r = run_orv("replay " + wave_config + " " + wave_session);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"event\":\"wave\",\"action\":\"wave\"}"), std::string::npos) << r.out;
    const RunResult quiet = run_orv("replay --quiet " + wave_config + " " + wave_session);
    EXPECT_EQ(quiet.out.find("\"active\""), std::string::npos);
    EXPECT_NE(quiet.out.find("\"event\""), std::string::npos);
}

}  // namespace
}  // namespace orv::host::test
