// Helper programs run with both outputs drained together and a time limit.
#include "host/live/run_program.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace orv::host {
namespace {

using namespace std::chrono_literals;

ProgramResult shell(const std::string& script, std::chrono::milliseconds limit = 60s) {
    return run_program({"sh", "-c", script}, "a POSIX shell", limit);
}

// Much on standard error before anything on standard output: read one after the other, the program
// would wait on a full pipe for ever.
TEST(RunProgram, DrainsBothOutputsTogether) {
    const ProgramResult run = shell("head -c 1000000 /dev/zero | tr '\\0' e >&2; echo done");
    EXPECT_TRUE(run.succeeded);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.output, "done\n");
    EXPECT_EQ(run.errors, std::string(max_program_errors, 'e'));  // the rest read and dropped
}

TEST(RunProgram, StopsAProgramPastItsTimeLimit) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"writing nothing", "sleep 30"},
        {"its outputs closed", "exec >&- 2>&-; sleep 30"},
        {"writing its errors without end", "yes >&2"},
    };
    for (const auto& c : cases) {
        const ProgramResult run = shell(c.script, 300ms);
        EXPECT_TRUE(run.timed_out) << c.name;
        EXPECT_FALSE(run.succeeded) << c.name;
    }
}

TEST(RunProgram, ReadsNothingFromStandardInputAndReportsTheStatus) {
    const ProgramResult cat = run_program({"cat"}, "coreutils", 60s);
    EXPECT_TRUE(cat.succeeded);
    EXPECT_EQ(cat.output, "");
    const ProgramResult failed = shell("echo why >&2; exit 3");
    EXPECT_FALSE(failed.succeeded);
    EXPECT_FALSE(failed.timed_out);
    EXPECT_EQ(failed.errors, "why\n");
    try {
        run_program({"orv-no-such-program"}, "install it", 60s);
        FAIL() << "started a missing program";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot run orv-no-such-program: No such file or directory (install it)");
    }
}

}  // namespace
}  // namespace orv::host
