#include "host/replay/replay.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/sanitizers.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

const std::string scratch = "/tmp/orv_replay_" + std::to_string(::getpid());
const std::string squat_config = source_path("examples/squat/squat.json");

std::string write_session(const std::string& name, const std::string& lines) {
    const std::string path = scratch + "_" + name + ".jsonl";
    std::ofstream(path) << lines;
    return path;
}

struct Untimeable {
    std::string name;
    std::string lines;
    std::string lead_in;
    std::string message;
};

class ReplayTiming : public ::testing::TestWithParam<Untimeable> {};

// Time stamps near the largest 64-bit value: the lead-in cannot be placed, and the tool says so instead of
// overflowing (which hung, or blamed the session's frames).
TEST_P(ReplayTiming, RefusedWithTheReason) {
    const Untimeable& c = GetParam();
    const std::string session = write_session(c.name, c.lines);
    const RunResult r = run_orv("replay " + squat_config + " " + session + " --lead-in " + c.lead_in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "orv: cannot time the session: " + c.message + "\n");
    std::remove(session.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ReplayTiming,
    ::testing::Values(
        Untimeable{"JumpToLargest",
                   "{\"t_ms\":0,\"aspect\":1,\"body\":[]}\n{\"t_ms\":9223372036854775807,\"aspect\":1,\"body\":[]}\n",
                   "2",
                   "line 2: time 9223372036854775807 ms moved by the lead-in of 9223372036854775807 ms passes the largest time stamp"},
        Untimeable{"SingleLargest", "{\"t_ms\":9223372036854775807,\"aspect\":1,\"body\":[]}\n", "2",
                   "line 1: time 9223372036854775807 ms moved by the lead-in of 33 ms passes the largest time stamp"},
        Untimeable{"SequenceAtLargest",
                   "{\"t_ms\":0,\"sequence\":18446744073709551615,\"aspect\":1,\"body\":[]}\n", "40",
                   "line 1: sequence 18446744073709551615 moved by the lead-in of 2 frames passes the largest "
                   "sequence"},
        Untimeable{"TooManyFrames", "{\"t_ms\":0,\"aspect\":1,\"body\":[]}\n{\"t_ms\":1,\"aspect\":1,\"body\":[]}\n",
                   "600000",
                   "a lead-in of 600000 ms at the session's spacing of 1 ms needs more than 65536 frames"}),
    [](const ::testing::TestParamInfo<Untimeable>& p) { return p.param.name; });

// Frames whose sequence number went back are ignored by the library: the count and the first line go to
// standard error, and --strict turns them into a failure.
TEST(Replay, IgnoredFramesAreReported) {
    const std::string session = write_session(
        "backwards",
        "{\"t_ms\":0,\"sequence\":10,\"aspect\":1,\"body\":[]}\n"
        "{\"t_ms\":40,\"sequence\":11,\"aspect\":1,\"body\":[]}\n\n"
        "{\"t_ms\":80,\"sequence\":3,\"aspect\":1,\"body\":[]}\n"
        "{\"t_ms\":120,\"sequence\":4,\"aspect\":1,\"body\":[]}\n");
    const std::string message =
        "orv: " + session + ": 2 frames ignored by the library (time stamp or sequence number did not grow), the "
        "first on line 4\n";
    const RunResult plain = run_orv("replay -q " + squat_config + " " + session);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, message);
    const RunResult strict = run_orv("replay -q --strict " + squat_config + " " + session);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, message);

    ReplayStats stats;
    replay("c", slurp(squat_config), load_session(session), {}, &stats);
    EXPECT_EQ(stats.ignored, 2u);
    EXPECT_EQ(stats.first_ignored_line, 4u);
    std::remove(session.c_str());
}

TEST(Replay, CleanSessionReportsNothing) {
    const RunResult r = run_orv("replay -q --strict " + squat_config + " " +
                                source_path("examples/squat/squats.jsonl") + " --lead-in 2000");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// A session longer than any cap a whole-file reader would set (70,000 frames, 39 minutes at 30 frames a
// second, as orv live records them) plays through, in memory that does not grow with it: the squats
// session's squat still fires at its end.
TEST(Replay, ASessionOfAnyLengthPlaysInBoundedMemory) {
    const std::vector<std::string> squats = [] {
        std::istringstream in(slurp(source_path("examples/squat/squats.jsonl")));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }();
    const std::string path = scratch + "_long.jsonl";
    std::int64_t t = 0;
    {
        std::ofstream out(path);
        for (std::size_t k = 0; k < 70000 - squats.size(); ++k, t += 33) {
            out << "{\"t_ms\":" << t << ",\"aspect\":1,\"body\":[]}\n";
        }
        orv_packet previous{};
        for (std::size_t k = 0; k < squats.size(); ++k) {
            orv_packet p = parse_frame(squats[k], k == 0 ? nullptr : &previous);
            previous = p;
            p.timestamp_ms += t;
            p.sequence = 70000 - squats.size() + k + 1;
            out << format_frame(p, p.sequence - 1) << '\n';
        }
    }
    const RunResult r = run_orv("replay -q " + squat_config + " " + path);
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    std::remove(path.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"event\":\"squat\""), std::string::npos) << r.out;
    // 70,000 packets held at once would take more than 100 MB.
    std::printf("70000 frames replayed; largest child's peak memory %ld kB\n", usage.ru_maxrss);
    if (!orv::test::address_sanitizer) {
        EXPECT_LT(usage.ru_maxrss, 100 * 1024);
    }
}

}  // namespace
}  // namespace orv::host::test
