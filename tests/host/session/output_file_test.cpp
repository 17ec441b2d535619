#include "host/session/output_file.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/temp_directory.hpp"

namespace orv::host::test {
namespace {

using orv::testing::read_file;
using orv::testing::TempDirectory;
using orv::testing::write_file;

std::string failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

unsigned umask_default() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

TEST(OutputFile, ANewFileGetsTheTextAndTheUmasksPermissions) {
    TempDirectory dir;
    const std::string target = (dir / "new.svg").string();
    write_output_file(target, "file", "<svg/>\n");
    EXPECT_EQ(read_file(target), "<svg/>\n");
    EXPECT_EQ(mode_of(target), umask_default());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"new.svg"});
}

TEST(OutputFile, AnExistingFileIsReplacedAndKeepsItsPermissions) {
    TempDirectory dir;
    const std::string target = (dir / "out.jsonl").string();
    write_file(target, std::string(5000, 'o'));
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    write_output_file(target, "session file", "new\n");
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(mode_of(target), 0604u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.jsonl"});
}

// Writing through a link replaces the file it points to, as writing into the link did; the link stays.
TEST(OutputFile, ASymbolicLinkStaysAndItsFileIsReplaced) {
    TempDirectory dir;
    std::filesystem::create_directory(dir / "real");
    write_file(dir / "real" / "picture.svg", "old");
    ASSERT_EQ(::chmod((dir / "real" / "picture.svg").c_str(), 0600), 0);
    std::filesystem::create_symlink("real/picture.svg", dir / "link.svg");
    write_output_file((dir / "link.svg").string(), "file", "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.svg"));
    EXPECT_EQ(read_file(dir / "real" / "picture.svg"), "new");
    EXPECT_EQ(mode_of(dir / "real" / "picture.svg"), 0600u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.svg", "real"}));
}

TEST(OutputFile, ADirectoryInTheWayIsReportedAndKept) {
    TempDirectory dir;
    std::filesystem::create_directory(dir / "out.svg");
    write_file(dir / "out.svg" / "inside", "kept");
    const std::string target = (dir / "out.svg").string();
    EXPECT_EQ(failure_of([&] { write_output_file(target, "file", "text"); }),
              target + ": cannot write file: Is a directory");
    EXPECT_EQ(read_file(dir / "out.svg" / "inside"), "kept");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.svg"});
}

// In a child process: a file-size limit makes the write fail part way (the signal it raises ignored, so
// that the write reports the failure).
TEST(OutputFileDeathTest, AWriteBeyondTheFileSizeLimitLeavesTheOldFileAndNoStaging) {
    TempDirectory dir;
    const std::string target = (dir / "timeline.svg").string();
    const std::string old_text(3000, 'k');
    write_file(target, old_text);
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limited{};
            ::getrlimit(RLIMIT_FSIZE, &limited);
            limited.rlim_cur = 1024;
            if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) std::_Exit(2);
            const std::string message = failure_of([&] { write_output_file(target, "file", std::string(11778, 'n')); });
            std::fputs(message.c_str(), stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "timeline.svg: cannot write file: File too large");
    EXPECT_EQ(read_file(target), old_text);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"timeline.svg"});
}

struct OutputCase {
    const char* name;
    // Makes the output in the directory, next to the input "config.json"; returns its path.
    std::function<std::string(const TempDirectory&)> output;
    std::string message;  // after the output's path, DIR for the directory; empty: accepted
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class CheckOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CheckOutput, RefusesOnlyAnInputOrAMissingFolder) {
    const OutputCase& c = GetParam();
    TempDirectory dir;
    write_file(dir / "config.json", "{}");
    write_file(dir / "session.jsonl", "");
    const std::string config = (dir / "config.json").string();
    const std::string output = c.output(dir);
    const std::string message = failure_of([&] {
        check_output(output, "file", {{"-", "standard input"}, {config, "configuration file"}});
    });
    std::string expected = c.message;
    if (const auto at = expected.find("DIR"); at != std::string::npos) expected.replace(at, 3, dir.path().string());
    EXPECT_EQ(message, expected.empty() ? "(no failure)" : output + expected);
    EXPECT_EQ(read_file(config), "{}");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckOutput,
    ::testing::Values(
        OutputCase{"SamePath", [](const TempDirectory& d) { return (d / "config.json").string(); },
                   ": is the configuration file; write into another file"},
        OutputCase{"OtherSpelling", [](const TempDirectory& d) { return (d / "." / "config.json").string(); },
                   ": is the configuration file; write into another file"},
        OutputCase{"SymbolicLink",
                   [](const TempDirectory& d) {
                       std::filesystem::create_symlink(d / "config.json", d / "link");
                       return (d / "link").string();
                   },
                   ": is the configuration file; write into another file"},
        OutputCase{"HardLink",
                   [](const TempDirectory& d) {
                       std::filesystem::create_hard_link(d / "config.json", d / "hard");
                       return (d / "hard").string();
                   },
                   ": is the configuration file; write into another file"},
        OutputCase{"MissingFolder",
                   [](const TempDirectory& d) { return (d / "absent" / "out.svg").string(); },
                   ": cannot write file: the folder DIR/absent does not exist"},
        OutputCase{"AnotherExistingFile", [](const TempDirectory& d) { return (d / "session.jsonl").string(); }, ""},
        OutputCase{"ANewFile", [](const TempDirectory& d) { return (d / "new.svg").string(); }, ""},
        OutputCase{"ABareName", [](const TempDirectory&) { return std::string("orv-output-test-new.svg"); }, ""}),
    [](const ::testing::TestParamInfo<OutputCase>& param) { return std::string(param.param.name); });

TEST(FileIdentity, NamesOfOneFileShareItAndOthersDoNot) {
    TempDirectory dir;
    write_file(dir / "a", "x");
    write_file(dir / "b", "x");
    std::filesystem::create_hard_link(dir / "a", dir / "a2");
    ASSERT_TRUE(file_identity((dir / "a").string()));
    EXPECT_EQ(file_identity((dir / "a").string()), file_identity((dir / "a2").string()));
    EXPECT_NE(file_identity((dir / "a").string()), file_identity((dir / "b").string()));
    EXPECT_FALSE(file_identity((dir / "none").string()));
}

}  // namespace
}  // namespace orv::host::test
