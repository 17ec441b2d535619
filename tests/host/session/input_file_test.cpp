#include "host/session/input_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

const std::string scratch = "/tmp/orv_input_" + std::to_string(::getpid());
const std::string big_file = scratch + "_100MB";
const std::string squat_config = source_path("examples/squat/squat.json");
const std::string squat_session = source_path("examples/squat/squats.jsonl");
const std::string wave_script = source_path("examples/wave/wave.motion");

struct BoundedCall {
    std::string name;
    std::string args;
    std::string message;  // the line on standard error after "orv: "
};

// Endless and huge inputs are refused after a bounded read, with the file and the limit named. The
// 100 MB file is sparse: it costs no disk, and reading it whole would cost 100 MB of memory.
class BoundedInput : public ::testing::TestWithParam<BoundedCall> {
protected:
    static void SetUpTestSuite() {
        const int fd = ::open(big_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 100 * 1000 * 1000), 0);
        ::close(fd);
    }
    static void TearDownTestSuite() { std::remove(big_file.c_str()); }
};

TEST_P(BoundedInput, RefusedWithTheFileAndTheLimit) {
    const BoundedCall& c = GetParam();
    const RunResult r = run_orv(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "orv: " + c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BoundedInput,
    ::testing::Values(
        BoundedCall{"CheckZero", "check /dev/zero", "/dev/zero: Configuration exceeds 1 MiB"},
        BoundedCall{"FmtBig", "fmt " + big_file, big_file + ": Configuration exceeds 1 MiB"},
        BoundedCall{"CheckZeroOnStandardInput", "check - < /dev/zero", "standard input: Configuration exceeds 1 MiB"},
        BoundedCall{"ReplayZero", "replay " + squat_config + " /dev/zero",
                    "/dev/zero:1: line is longer than 65536 bytes"},
        BoundedCall{"ReplayBigConfig", "replay " + big_file + " " + squat_session,
                    big_file + ": Configuration exceeds 1 MiB"},
        BoundedCall{"ReplayBigSession", "replay " + squat_config + " " + big_file,
                    big_file + ":1: line is longer than 65536 bytes"},
        BoundedCall{"SynthZero", "synth /dev/zero", "/dev/zero:1: line is longer than 65536 bytes"},
        BoundedCall{"RecordZero", "record /dev/zero --landmarks nose --id n",
                    "/dev/zero:1: line is longer than 65536 bytes"},
        BoundedCall{"ReplayTwiceStandardInput", "replay - - < /dev/null", "standard input given twice"}),
    [](const ::testing::TestParamInfo<BoundedCall>& p) { return p.param.name; });

// `-` is standard input for every file argument.
TEST(StandardInput, EveryFileArgumentReadsIt) {
    const RunResult check = run_orv("check - < " + squat_config);
    EXPECT_EQ(check.status, 0) << check.err;
    const RunResult from_file = run_orv("replay -q " + squat_config + " " + squat_session + " --lead-in 2000");
    const RunResult from_stdin = run_orv("replay -q - " + squat_session + " --lead-in 2000 < " + squat_config);
    const RunResult session_stdin = run_orv("replay -q " + squat_config + " - --lead-in 2000 < " + squat_session);
    EXPECT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_NE(from_file.out, "");
    EXPECT_EQ(from_stdin.out, from_file.out);
    EXPECT_EQ(session_stdin.out, from_file.out);
    EXPECT_EQ(run_orv("synth - < " + wave_script).out, run_orv("synth " + wave_script).out);
    const RunResult bad = run_orv("check - < /dev/null");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("orv: standard input: ", 0), 0u) << bad.err;
}

// A FIFO nobody writes to reads as empty at once; one written to without end is cut at the line limit.
TEST(InputFile, FifoIsReadWithoutWaitingAndWithinTheLimit) {
    const std::string fifo = scratch + "_fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        InputFile idle(fifo, "session file");
        std::string line;
        EXPECT_FALSE(idle.read_line(line));
    }
    // The test holds a writing end open and writes until the reader is done.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::atomic<bool> done{false};
    std::thread feed([&] {
        const std::string chunk(4096, 'y');
        while (!done) {
            if (::write(writer, chunk.data(), chunk.size()) < 0) ::usleep(1000);
        }
    });
    {
        InputFile endless(fifo, "session file");
        std::string line;
        try {
            endless.read_line(line);
            ADD_FAILURE() << "no refusal";
        } catch (const InputError& e) {
            EXPECT_STREQ(e.what(), (fifo + ":1: line is longer than 65536 bytes").c_str());
        }
        EXPECT_EQ(endless.read(1000).size(), 1000u);
    }
    done = true;
    feed.join();
    ::close(writer);
    std::remove(fifo.c_str());
}

// Lines up to the limit are whole, with or without a final line feed; one byte more is refused.
TEST(InputFile, LineLimitIsExact) {
    const std::string path = scratch + "_lines";
    std::ofstream(path) << std::string(max_line_bytes, 'a') << "\nb\n" << std::string(max_line_bytes + 1, 'c');
    InputFile file(path, "session file");
    std::string line;
    ASSERT_TRUE(file.read_line(line));
    EXPECT_EQ(line.size(), max_line_bytes);
    ASSERT_TRUE(file.read_line(line));
    EXPECT_EQ(line, "b");
    EXPECT_THROW(file.read_line(line), InputError);
    std::remove(path.c_str());

    std::istringstream in(std::string(max_line_bytes, 'a') + "\n" + std::string(max_line_bytes + 1, 'c'));
    std::size_t number = 0;
    ASSERT_TRUE(read_line(in, line, "memory", number));
    EXPECT_EQ(number, 1u);
    EXPECT_THROW(read_line(in, line, "memory", number), InputError);
}


// A refused file leaves no descriptor open, and the refusal tells a passing shortage from a lasting fault.
TEST(InputFile, RefusalsCloseTheirDescriptorAndSayWhetherTheyPass) {
    const auto open_descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = open_descriptors();
    for (int k = 0; k < 100; ++k) {
        try {
            InputFile file("/tmp", "configuration");
            FAIL() << "a directory was opened";
        } catch (const InputError& e) {
            EXPECT_STREQ(e.what(), "/tmp: cannot open configuration: Is a directory");
            EXPECT_EQ(e.error(), EISDIR);
            EXPECT_FALSE(e.passing());
        }
    }
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_TRUE(InputError("x", EMFILE).passing());
    EXPECT_TRUE(InputError("x", ENFILE).passing());
    EXPECT_TRUE(InputError("x", EAGAIN).passing());
    EXPECT_TRUE(InputError("x", ENOMEM).passing());
    EXPECT_FALSE(InputError("x: line is longer than 65536 bytes").passing());
    EXPECT_FALSE(InputError("x", ENOENT).passing());
}

}  // namespace
}  // namespace orv::host::test
