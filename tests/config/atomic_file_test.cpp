#include "config/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "temp_directory.hpp"

namespace orv::format::detail {
namespace {

using orv::testing::read_file;
using orv::testing::TempDirectory;
using orv::testing::write_file;

// Every entry below the directory with its content ("<dir>" for directories).
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> result;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        result[name] = entry.is_directory() ? "<dir>" : read_file(entry.path());
    }
    return result;
}

std::string system_text(int error) { return std::generic_category().message(error); }

std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

StorageFlush default_flush() { return StorageFlush{flush_file_data, flush_directory}; }

TEST(ReplaceDocument, ReplacesTheTargetAndLeavesOtherNamesAlone) {
    TempDirectory dir;
    write_file(dir / "profile.json", "old document");
    write_file(dir / "neighbour.txt", "stays");

    replace_document(dir / "profile.json", "new document\n");

    EXPECT_EQ(read_file(dir / "profile.json"), "new document\n");
    EXPECT_EQ(read_file(dir / "neighbour.txt"), "stays");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"neighbour.txt", "profile.json"}));
}

TEST(ReplaceDocument, CreatesAMissingTarget) {
    TempDirectory dir;
    replace_document(dir / "settings", "{}");
    EXPECT_EQ(read_file(dir / "settings"), "{}");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"settings"});
}

TEST(ReplaceDocument, EmptyTextLeavesAnEmptyFile) {
    TempDirectory dir;
    write_file(dir / "target", "something");
    replace_document(dir / "target", "");
    EXPECT_EQ(read_file(dir / "target"), "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
}

TEST(ReplaceDocument, WritesBytesUnchanged) {
    TempDirectory dir;
    const std::string text("line\r\nzero \0 byte \xff\n", 21);
    replace_document(dir / "target", text);
    EXPECT_EQ(read_file(dir / "target"), text);
}

// The staging file is complete and flushed while the old target is still in place; the directory is
// flushed once the target holds the new text and the staging entries are gone.
TEST(ReplaceDocument, FlushesTheStagingFileBeforeTheRenameAndTheDirectoryAfter) {
    TempDirectory dir;
    const auto target = dir / "profile.json";
    write_file(target, "old");
    std::vector<std::string> steps;
    StorageFlush flush;
    flush.file = [&](int descriptor) {
        steps.push_back("file");
        EXPECT_EQ(read_file(target), "old");
        const auto names = dir.entries();
        EXPECT_EQ(names.size(), 2u);
        static const std::regex staging(R"(profile\.json\.tmp\.-?[0-9]+\.[0-9]+)");
        const std::string& staged = names[0] == "profile.json" ? names[1] : names[0];
        EXPECT_TRUE(std::regex_match(staged, staging)) << staged;
        EXPECT_EQ(read_file(dir / staged / "profile.json"), "brand new text");
        return flush_file_data(descriptor);
    };
    flush.directory = [&](const std::filesystem::path& directory) {
        steps.push_back("directory");
        EXPECT_EQ(directory, dir.path());
        EXPECT_EQ(read_file(target), "brand new text");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
    };

    replace_document(target, "brand new text", flush);

    EXPECT_EQ(steps, (std::vector<std::string>{"file", "directory"}));
}

TEST(ReplaceDocument, ARelativeTargetFlushesTheCurrentDirectory) {
    TempDirectory dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::path flushed;
    StorageFlush flush = default_flush();
    flush.directory = [&](const std::filesystem::path& directory) { flushed = directory; };
    replace_document("plain", "text", flush);
    std::filesystem::current_path(previous);
    EXPECT_EQ(flushed, std::filesystem::path("."));
    EXPECT_EQ(read_file(dir / "plain"), "text");
}

TEST(ReplaceDocument, CallsNeverShareAStagingDirectory) {
    TempDirectory dir;
    std::vector<std::string> staged;
    StorageFlush flush = default_flush();
    flush.file = [&](int descriptor) {
        for (const auto& name : dir.entries()) {
            if (name != "target") staged.push_back(name);
        }
        return flush_file_data(descriptor);
    };
    for (int i = 0; i < 3; ++i) replace_document(dir / "target", "text", flush);
    ASSERT_EQ(staged.size(), 3u);
    EXPECT_NE(staged[0], staged[1]);
    EXPECT_NE(staged[1], staged[2]);
    EXPECT_NE(staged[0], staged[2]);
}

struct FailureCase {
    const char* name;
    // Prepares the directory and returns the target to replace.
    std::function<std::filesystem::path(const TempDirectory&)> prepare;
    // Error reported by the staging file's flush (0: the real flush).
    int flush_error;
    std::string message;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class ReplaceDocumentFailure : public ::testing::TestWithParam<FailureCase> {};

// Whatever fails, the directory ends up exactly as it was: target untouched, no staging entries.
TEST_P(ReplaceDocumentFailure, ReportsAndLeavesEverythingAsItWas) {
    const FailureCase& failure = GetParam();
    TempDirectory dir;
    const auto target = failure.prepare(dir);
    const auto before = snapshot(dir.path());
    bool directory_flushed = false;
    StorageFlush flush = default_flush();
    if (failure.flush_error != 0) flush.file = [&](int) { return failure.flush_error; };
    flush.directory = [&](const std::filesystem::path&) { directory_flushed = true; };

    EXPECT_EQ(failure_of([&] { replace_document(target, "new text", flush); }), failure.message);

    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_FALSE(directory_flushed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceDocumentFailure,
    ::testing::Values(
        FailureCase{"MissingParentDirectory",
                    [](const TempDirectory& dir) { return dir / "absent" / "profile.json"; }, 0,
                    "Cannot reserve configuration staging directory: " + system_text(ENOENT)},
        FailureCase{"TargetIsADirectory",
                    [](const TempDirectory& dir) {
                        std::filesystem::create_directory(dir / "profile.json");
                        write_file(dir / "profile.json" / "inside", "kept");
                        return dir / "profile.json";
                    },
                    0, "Cannot replace configuration: " + system_text(EISDIR)},
        FailureCase{"StagingFlushFails",
                    [](const TempDirectory& dir) {
                        write_file(dir / "profile.json", "old text");
                        return dir / "profile.json";
                    },
                    EIO, "Cannot write configuration"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// Runs in a child process: a file-size limit makes the staging write fail part way.
std::string replace_under_file_size_limit(const TempDirectory& dir) {
    const auto target = dir / "profile.json";
    const auto before = snapshot(dir.path());
    rlimit original{};
    if (::getrlimit(RLIMIT_FSIZE, &original) != 0) return "getrlimit failed";
    rlimit limited = original;
    limited.rlim_cur = 16;
    ::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return "setrlimit failed";
    const std::string message =
        failure_of([&] { replace_document(target, std::string(4096, 'x')); });
    ::setrlimit(RLIMIT_FSIZE, &original);
    std::string problems;
    if (message != "Cannot write configuration") problems += "message: " + message + "\n";
    if (snapshot(dir.path()) != before) problems += "the directory changed\n";
    return problems;
}

TEST(ReplaceDocumentDeathTest, AWriteBeyondTheFileSizeLimitFailsAndLeavesTheTarget) {
    TempDirectory dir;
    write_file(dir / "profile.json", "old text");
    EXPECT_EXIT(
        {
            const std::string problems = replace_under_file_size_limit(dir);
            std::fputs(problems.c_str(), stderr);
            std::_Exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(dir / "profile.json"), "old text");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

// Several threads replace one target while another reads it: every read sees one whole text.
TEST(ReplaceDocument, ConcurrentReplacementsAlwaysLeaveOneCompleteText) {
    TempDirectory dir;
    const auto target = dir / "profile.json";
    constexpr int writers = 4;
    constexpr int rounds = 25;
    std::vector<std::string> texts;
    for (int w = 0; w < writers; ++w) {
        texts.push_back("{\"writer\": " + std::to_string(w) + ", \"fill\": \"" +
                        std::string(20000 + 1000 * static_cast<std::size_t>(w), static_cast<char>('a' + w)) +
                        "\"}\n");
    }
    write_file(target, texts[0]);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string seen = read_file(target);
            if (std::find(texts.begin(), texts.end(), seen) == texts.end()) ++torn;
            ++reads;
        }
    });
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                try {
                    replace_document(target, texts[static_cast<std::size_t>(w)]);
                } catch (...) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    done = true;
    reader.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), read_file(target)), texts.end());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

}  // namespace
}  // namespace orv::format::detail
