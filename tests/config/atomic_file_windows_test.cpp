// replace_document on Windows: staging held by an open directory handle, flushed with FlushFileBuffers,
// replaced with MoveFileExW. The failure texts are those of the POSIX side, with Windows' own reasons.
#include "config/atomic_file.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <ostream>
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

std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> result;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        result[name] = entry.is_directory() ? "<dir>" : read_file(entry.path());
    }
    return result;
}

std::string windows_text(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

StorageFlush default_flush() { return StorageFlush{flush_file_data, flush_directory}; }

TEST(ReplaceDocumentWindows, ReplacesCreatesAndKeepsBytesWithNoTemporaryLeft) {
    TempDirectory dir;
    write_file(dir / "profile.json", "old document");
    write_file(dir / "neighbour.txt", "stays");
    replace_document(dir / "profile.json", "new document\n");
    const std::string bytes("line\r\nzero \0 byte \xff\n", 21);
    replace_document(dir / "created", bytes);
    replace_document(dir / "empty", "");

    EXPECT_EQ(read_file(dir / "profile.json"), "new document\n");
    EXPECT_EQ(read_file(dir / "created"), bytes);
    EXPECT_EQ(read_file(dir / "empty"), "");
    EXPECT_EQ(read_file(dir / "neighbour.txt"), "stays");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"created", "empty", "neighbour.txt", "profile.json"}));
}

// A name outside every code page: the path reaches Windows as UTF-16.
TEST(ReplaceDocumentWindows, ReplacesATargetWithANonAsciiName) {
    TempDirectory dir;
    const auto target = dir.path() / std::filesystem::path(u8"\u00fcbung-\u8df3-\U0001F3C3.json");
    replace_document(target, "first");
    replace_document(target, "second");
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// The staging file is flushed while the old target is in place, the directory hook runs after the rename.
TEST(ReplaceDocumentWindows, FlushesTheStagingFileBeforeTheReplacement) {
    TempDirectory dir;
    const auto target = dir / "profile.json";
    write_file(target, "old text");
    std::vector<std::string> seen;
    StorageFlush flush;
    flush.file = [&](int descriptor) {
        seen.push_back("file flush, target holds " + read_file(target));
        return flush_file_data(descriptor);
    };
    flush.directory = [&](const std::filesystem::path& directory) {
        seen.push_back("directory " + std::string(directory == dir.path() ? "of the target" : "elsewhere") +
                       ", target holds " + read_file(target));
    };
    replace_document(target, "new text", flush);
    EXPECT_EQ(seen, (std::vector<std::string>{"file flush, target holds old text",
                                              "directory of the target, target holds new text"}));
}

TEST(ReplaceDocumentWindows, FlushOfAnInvalidDescriptorFails) { EXPECT_EQ(flush_file_data(-1), EBADF); }

struct FailureCase {
    const char* name;
    std::function<std::filesystem::path(const TempDirectory&)> prepare;
    int flush_error;
    std::string message;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class ReplaceDocumentWindowsFailure : public ::testing::TestWithParam<FailureCase> {};

// Whatever fails, the directory ends up exactly as it was: target untouched, no staging entries.
TEST_P(ReplaceDocumentWindowsFailure, ReportsAndLeavesEverythingAsItWas) {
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
    Table, ReplaceDocumentWindowsFailure,
    ::testing::Values(
        FailureCase{"MissingParentDirectory",
                    [](const TempDirectory& dir) { return dir / "absent" / "profile.json"; }, 0,
                    "Cannot reserve configuration staging directory: " + windows_text(ERROR_PATH_NOT_FOUND)},
        FailureCase{"TargetIsADirectory",
                    [](const TempDirectory& dir) {
                        std::filesystem::create_directory(dir / "profile.json");
                        write_file(dir / "profile.json" / "inside", "kept");
                        return dir / "profile.json";
                    },
                    0, "Cannot replace configuration: " + windows_text(ERROR_ACCESS_DENIED)},
        FailureCase{"StagingFlushFails",
                    [](const TempDirectory& dir) {
                        write_file(dir / "profile.json", "old text");
                        return dir / "profile.json";
                    },
                    EIO, "Cannot write configuration"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// A target opened by a reader that does not share deletion cannot be replaced: refused, nothing left.
TEST(ReplaceDocumentWindows, ATargetHeldOpenWithoutDeleteSharingIsRefused) {
    TempDirectory dir;
    const auto target = dir / "profile.json";
    write_file(target, "old text");
    const HANDLE reader =
        ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const std::string message = failure_of([&] { replace_document(target, "new text"); });
    ::CloseHandle(reader);
    EXPECT_EQ(message.rfind("Cannot replace configuration: ", 0), 0u) << message;
    EXPECT_EQ(read_file(target), "old text");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

// Staging left by saves that died is removed by the next save of the same target; names of other
// targets, names that only look alike and anything unexpected inside are left alone.
TEST(ReplaceDocumentWindows, RemovesStagingLeftByDeadSavesOnly) {
    TempDirectory dir;
    const auto make = [&](const std::string& name, bool with_file) {
        std::filesystem::create_directory(dir / name);
        if (with_file) write_file(dir / name / "profile.json", "partial");
    };
    make("profile.json.tmp.123.4", true);
    make("profile.json.tmp.125.0", false);
    make("other.json.tmp.123.4", true);
    make("profile.json.tmp.x.4", true);
    make("profile.json.tmp.126.5", true);
    write_file(dir / "profile.json.tmp.126.5" / "notes", "someone's");
    replace_document(dir / "profile.json", "text");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"other.json.tmp.123.4", "profile.json", "profile.json.tmp.126.5",
                                                        "profile.json.tmp.x.4"}));
}

// A staging directory held open the way a live save holds it is never touched.
TEST(ReplaceDocumentWindows, LeavesTheStagingOfALiveSave) {
    TempDirectory dir;
    const auto staging = dir / "profile.json.tmp.7.7";
    std::filesystem::create_directory(staging);
    write_file(staging / "profile.json", "being written");
    const HANDLE held = ::CreateFileW(staging.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    replace_document(dir / "profile.json", "text");
    EXPECT_EQ(read_file(staging / "profile.json"), "being written");
    ::CloseHandle(held);
    replace_document(dir / "profile.json", "text");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

// Several threads replace one target while another reads it: every read that opens the file sees one
// whole text. (A reader may find the name briefly held by the replacement; that read is retried.)
TEST(ReplaceDocumentWindows, ConcurrentReplacementsAlwaysLeaveOneCompleteText) {
    TempDirectory dir;
    const auto target = dir / "profile.json";
    std::vector<std::string> texts;
    for (int w = 0; w < 3; ++w) {
        texts.push_back(std::string(20000 + 1000 * static_cast<std::size_t>(w), static_cast<char>('a' + w)));
    }
    write_file(target, texts[0]);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            try {
                const std::string seen = read_file(target);
                if (std::find(texts.begin(), texts.end(), seen) == texts.end()) ++torn;
            } catch (const std::runtime_error&) {
            }
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> saved{0};
    for (std::size_t w = 0; w < texts.size(); ++w) {
        writers.emplace_back([&, w] {
            for (int r = 0; r < 10; ++r) {
                try {
                    replace_document(target, texts[w]);
                    ++saved;
                } catch (const std::runtime_error&) {
                    // Refused while the reader holds the target; the target stays whole.
                }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(saved.load(), 0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), read_file(target)), texts.end());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

}  // namespace
}  // namespace orv::format::detail
