#include "config/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <random>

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

// A seam in this test binary: its mkdir and open replace the C library's for every caller, and pass
// through to the kernel unless a test arms them for staging names (those holding ".tmp.").
namespace seam {
enum class Staging { pass, taken_by_directory, taken_by_file };
std::atomic<Staging> staging_mkdir{Staging::pass};
std::atomic<int> staging_mkdir_calls{0};
std::atomic<int> staging_open_error{0};

inline bool staging(const char* path) { return std::strstr(path, ".tmp.") != nullptr; }
inline int real_mkdir(const char* path, mode_t mode) { return static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode)); }
}  // namespace seam

extern "C" int mkdir(const char* path, mode_t mode) noexcept {
    if (seam::staging(path) && seam::staging_mkdir != seam::Staging::pass) {
        ++seam::staging_mkdir_calls;
        // Another process takes the name between our choosing it and our mkdir.
        if (seam::staging_mkdir == seam::Staging::taken_by_directory) {
            seam::real_mkdir(path, 0700);
        } else {
            ::close(static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
        }
    }
    return seam::real_mkdir(path, mode);
}

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if ((flags & O_CREAT) != 0 && seam::staging(path) && seam::staging_open_error != 0) {
        errno = seam::staging_open_error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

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

unsigned mode_of(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Asked to, the new file gets the replaced one's permission bits (never set-user-ID); otherwise the umask's.
TEST(ReplaceDocument, KeepsThePermissionsOnlyWhenAsked) {
    TempDirectory dir;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const bool keep : {false, true}) {
        write_file(dir / "target", "old");
        ASSERT_EQ(::chmod((dir / "target").c_str(), 04751), 0);
        replace_document(dir / "target", "new", default_flush(), {.keep_permissions = keep});
        EXPECT_EQ(read_file(dir / "target"), "new");
        EXPECT_EQ(mode_of(dir / "target"), keep ? 0751u : (0666u & ~mask)) << keep;
    }
}

// A failed replacement says why beside its message: the write's errno.
TEST(ReplaceDocument, AFailureCarriesItsReason) {
    TempDirectory dir;
    write_file(dir / "target", "old");
    StorageFlush flush = default_flush();
    flush.file = [](int) { return ENOSPC; };
    try {
        replace_document(dir / "target", "new", flush);
        ADD_FAILURE() << "no failure";
    } catch (const ReplaceError& e) {
        EXPECT_STREQ(e.what(), "Cannot write configuration");
        EXPECT_EQ(e.reason, std::error_code(ENOSPC, std::generic_category()));
    }
    EXPECT_EQ(read_file(dir / "target"), "old");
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
    // Error the seam's open gives the staging file (0: none).
    int open_error = 0;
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

    seam::staging_open_error = failure.open_error;
    EXPECT_EQ(failure_of([&] { replace_document(target, "new text", flush); }), failure.message);
    seam::staging_open_error = 0;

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
                    EIO, "Cannot write configuration"},
        FailureCase{"StagingFileCannotBeOpened",
                    [](const TempDirectory& dir) {
                        write_file(dir / "profile.json", "old text");
                        return dir / "profile.json";
                    },
                    0, "Cannot write configuration", EACCES}),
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

// Sixteen names in a row taken by others: the save gives up and leaves the target alone; the next save
// finds the sixteen directories unlocked (their makers are gone) and removes them.
TEST(ReplaceDocument, SixteenNameClashesGiveUpAndTheNextSaveCleansUp) {
    TempDirectory dir;
    write_file(dir / "profile.json", "old text");
    seam::staging_mkdir_calls = 0;
    seam::staging_mkdir = seam::Staging::taken_by_directory;
    const std::string message = failure_of([&] { replace_document(dir / "profile.json", "new text"); });
    seam::staging_mkdir = seam::Staging::pass;
    EXPECT_EQ(message, "Cannot reserve unique configuration staging directory");
    EXPECT_EQ(seam::staging_mkdir_calls.load(), 16);
    EXPECT_EQ(read_file(dir / "profile.json"), "old text");
    EXPECT_EQ(dir.entries().size(), 17u);

    replace_document(dir / "profile.json", "new text");
    EXPECT_EQ(read_file(dir / "profile.json"), "new text");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

// A staging name held by something that is not a directory is in the way: reported, and never removed.
TEST(ReplaceDocument, AStagingNameHeldByAFileIsReported) {
    TempDirectory dir;
    write_file(dir / "profile.json", "old text");
    seam::staging_mkdir = seam::Staging::taken_by_file;
    const std::string message = failure_of([&] { replace_document(dir / "profile.json", "new text"); });
    seam::staging_mkdir = seam::Staging::pass;
    EXPECT_EQ(message, "Cannot reserve configuration staging directory: " + system_text(EEXIST));
    EXPECT_EQ(read_file(dir / "profile.json"), "old text");
    replace_document(dir / "profile.json", "new text");
    EXPECT_EQ(dir.entries().size(), 2u);  // the file stays: it is nobody's staging directory
}

// Staging directories of saves that died are removed by the next save of the same target; names of other
// targets, names that only look alike and directories holding anything unexpected are left alone.
TEST(ReplaceDocument, RemovesStagingLeftByDeadSavesOnly) {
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

// A staging directory whose save is alive (it holds the lock) is never touched.
TEST(ReplaceDocument, LeavesTheStagingOfALiveSave) {
    TempDirectory dir;
    std::filesystem::create_directory(dir / "profile.json.tmp.7.7");
    write_file(dir / "profile.json.tmp.7.7" / "profile.json", "being written");
    const int held = ::open((dir / "profile.json.tmp.7.7").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    replace_document(dir / "profile.json", "text");
    EXPECT_EQ(read_file(dir / "profile.json.tmp.7.7" / "profile.json"), "being written");
    ::close(held);
    replace_document(dir / "profile.json", "text");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

// Crash consistency: a child saves a small and a large document alternately to one target and is killed
// with SIGKILL at a random moment, many times over. The target is always exactly one of the two, and once
// the next save has succeeded no staging entry is left.
TEST(ReplaceDocumentCrash, KilledSavesNeverTearTheTargetAndAreCleanedUp) {
    TempDirectory dir;
    const auto target = dir / "profile.json";
    const std::string small = "{\"small\": true}\n";
    const std::string large = "{\"large\": \"" + std::string(400 * 1024, 'L') + "\"}\n";
    write_file(target, small);
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    constexpr int kills = 100;
    int torn = 0;
    int left_after_next_save = 0;
    int staging_seen = 0;
    for (int k = 0; k < kills; ++k) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i) replace_document(target, (i & 1) != 0 ? small : large);
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string seen = read_file(target);
        if (seen != small && seen != large) ++torn;
        if (dir.entries().size() > 1) ++staging_seen;
        replace_document(target, k % 2 == 0 ? small : large);
        if (dir.entries() != std::vector<std::string>{"profile.json"}) ++left_after_next_save;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(left_after_next_save, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The kills do land mid-save; otherwise the test would show nothing. Under AddressSanitizer the child
    // spends most of its short life starting up, so there the kills may all come before a save begins.
    EXPECT_GT(staging_seen, 0);
#endif
    std::printf("%d kills: %d left a staging entry, %d torn targets, %d entries after the next save\n", kills,
                staging_seen, torn, left_after_next_save);
}

// The default action of SIGXFSZ kills a save that writes past the file-size limit: the target keeps its
// text, and the next save removes what the dead one left.
TEST(ReplaceDocumentCrash, AFileSizeLimitKillsTheSaveAndTheNextOneCleansUp) {
    TempDirectory dir;
    const auto target = dir / "profile.json";
    write_file(target, "old text");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limited{};
        ::getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        try {
            replace_document(target, std::string(64 * 1024, 'x'));
        } catch (...) {
        }
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read_file(target), "old text");
    EXPECT_EQ(dir.entries().size(), 2u);
    replace_document(target, "new text");
    EXPECT_EQ(read_file(target), "new text");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"profile.json"});
}

}  // namespace
}  // namespace orv::format::detail
