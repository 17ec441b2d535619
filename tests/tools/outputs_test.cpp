// The files the tools write: never one of their inputs, by any name, and an existing output replaced only
// by a complete new one.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/temp_directory.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

using orv::testing::TempDirectory;

// The wave example's configuration, session and motion script, copied into a fresh directory.
class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"wave.json", "wave.jsonl", "wave.motion"}) {
            std::filesystem::copy_file(source_path(std::string("examples/wave/") + name), dir / name);
        }
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    // The text with every DIR replaced by the directory.
    std::string in_dir(std::string text) const {
        for (std::size_t at_dir; (at_dir = text.find("DIR")) != std::string::npos;) text.replace(at_dir, 3, dir.path().string());
        return text;
    }
    // Every entry of the directory with its bytes (a folder as "<folder>").
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            all[entry.path().filename().string()] = entry.is_directory() ? "<folder>" : slurp(entry.path().string());
        }
        return all;
    }
    TempDirectory dir;
};

struct SelfWrite {
    std::string name;
    std::string command;  // DIR for the directory; the output is OUT
    std::string output;   // the output: an input, or a link made to one
    std::string link_to;  // empty, or the input the output links to
    bool hard = false;    // a hard link instead of a symbolic one
    std::string message;  // after "orv: OUT: "
};

void PrintTo(const SelfWrite& c, std::ostream* out) { *out << c.name; }

class ToolSelfWrite : public Outputs, public ::testing::WithParamInterface<SelfWrite> {};

TEST_P(ToolSelfWrite, IsRefusedAndEveryFileKeepsItsBytes) {
    const SelfWrite& c = GetParam();
    if (!c.link_to.empty()) {
        if (c.hard) {
            std::filesystem::create_hard_link(dir / c.link_to, dir / c.output);
        } else {
            std::filesystem::create_symlink(c.link_to, dir / c.output);
        }
    }
    const auto before = contents();
    std::string command = in_dir(c.command);
    command.replace(command.find("OUT"), 3, at(c.output));
    const RunResult r = run_orv(command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "orv: " + at(c.output) + ": " + in_dir(c.message) + "\n");
    EXPECT_EQ(contents(), before);
}

const std::string draw = "draw DIR/wave.json -o OUT";
const std::string replay = "replay DIR/wave.json DIR/wave.jsonl --timeline OUT";
const std::string synth = "synth DIR/wave.motion -o OUT";
const std::string config_refused = "is the configuration file; write into another file";
const std::string session_refused = "is the session file; write into another file";
const std::string script_refused = "is the motion script; write into another file";

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolSelfWrite,
    ::testing::Values(
        SelfWrite{"DrawSamePath", draw, "wave.json", "", false, config_refused},
        SelfWrite{"DrawSymbolicLink", draw, "picture.svg", "wave.json", false, config_refused},
        SelfWrite{"DrawHardLink", draw, "picture.svg", "wave.json", true, config_refused},
        SelfWrite{"ReplayTimelineIsTheConfiguration", replay, "wave.json", "", false, config_refused},
        SelfWrite{"ReplayTimelineIsTheSession", replay, "wave.jsonl", "", false, session_refused},
        SelfWrite{"ReplaySymbolicLinkToTheConfiguration", replay, "t.svg", "wave.json", false, config_refused},
        SelfWrite{"ReplaySymbolicLinkToTheSession", replay, "t.svg", "wave.jsonl", false, session_refused},
        SelfWrite{"ReplayHardLinkToTheConfiguration", replay, "t.svg", "wave.json", true, config_refused},
        SelfWrite{"ReplayHardLinkToTheSession", replay, "t.svg", "wave.jsonl", true, session_refused},
        SelfWrite{"SynthSamePath", synth, "wave.motion", "", false, script_refused},
        SelfWrite{"SynthSymbolicLink", synth, "s.jsonl", "wave.motion", false, script_refused},
        SelfWrite{"SynthHardLink", synth, "s.jsonl", "wave.motion", true, script_refused},
        SelfWrite{"DrawIntoAMissingFolder", draw, "absent/picture.svg", "", false,
                  "cannot write file: the folder DIR/absent does not exist"}),
    [](const ::testing::TestParamInfo<SelfWrite>& p) { return p.param.name; });

TEST_F(Outputs, AMissingFolderIsNamedAndNotMade) {
    const RunResult r = run_orv("synth " + at("wave.motion") + " -o " + at("absent/s.jsonl"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orv: " + at("absent/s.jsonl") + ": cannot write session file: the folder " + at("absent") +
                         " does not exist\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// The orv command under a file-size limit, with the signal that the limit raises ignored (so that the
// write fails) or not (so that the process is killed part way through its write).
RunResult run_orv_limited(const std::string& args, rlim_t bytes, bool ignore_signal) {
    rlimit original{};
    ::getrlimit(RLIMIT_FSIZE, &original);
    rlimit limited = original;
    limited.rlim_cur = bytes;
    const auto previous = ::signal(SIGXFSZ, ignore_signal ? SIG_IGN : SIG_DFL);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const RunResult r = run_orv(args);
    ::setrlimit(RLIMIT_FSIZE, &original);
    ::signal(SIGXFSZ, previous);
    return r;
}

struct FailedWrite {
    std::string name;
    std::string command;  // DIR for the directory
    std::string output;
    std::string kind;
};

void PrintTo(const FailedWrite& c, std::ostream* out) { *out << c.name; }

class ToolFailedWrite : public Outputs, public ::testing::WithParamInterface<FailedWrite> {};

// An earlier output, larger than the limit, stays byte for byte; nothing else is left in the folder, and
// the output replaced at last keeps its permissions.
TEST_P(ToolFailedWrite, LeavesTheOldOutputIntact) {
    const FailedWrite& c = GetParam();
    const std::string command = in_dir(c.command);
    const RunResult first = run_orv(command);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(::chmod(at(c.output).c_str(), 0640), 0);
    const auto before = contents();
    ASSERT_GT(before.at(c.output).size(), 4096u);

    const RunResult failed = run_orv_limited(command, 4096, true);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "orv: " + at(c.output) + ": cannot write " + c.kind + ": File too large\n");
    EXPECT_EQ(contents(), before);

    // Killed while writing: the old output stays, and the next run clears what the killed one left.
    const RunResult killed = run_orv_limited(command, 4096, false);
    EXPECT_EQ(killed.status, 128 + SIGXFSZ);
    EXPECT_EQ(slurp(at(c.output)), before.at(c.output));
    const RunResult again = run_orv(command);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(contents(), before);
    struct stat status {};
    ASSERT_EQ(::stat(at(c.output).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolFailedWrite,
    ::testing::Values(FailedWrite{"Draw", "draw DIR/wave.json -o DIR/picture.svg", "picture.svg", "file"},
                      FailedWrite{"ReplayTimeline", "replay DIR/wave.json DIR/wave.jsonl --timeline DIR/t.svg", "t.svg",
                                  "file"},
                      FailedWrite{"Synth", "synth DIR/wave.motion -o DIR/s.jsonl", "s.jsonl", "session file"}),
    [](const ::testing::TestParamInfo<FailedWrite>& p) { return p.param.name; });

// A device cannot be replaced by a file: it is written into, as before.
TEST_F(Outputs, ADeviceIsWrittenIntoNotReplaced) {
    const RunResult shown = run_orv("draw " + at("wave.json") + " -o /dev/stdout");
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, run_orv("draw " + at("wave.json")).out);
    const RunResult dropped = run_orv("synth " + at("wave.motion") + " -o /dev/null");
    EXPECT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_EQ(contents().size(), 3u);
}

}  // namespace
}  // namespace orv::host::test
