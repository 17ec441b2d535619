#include "config/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <ios>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace orv::format::detail {
namespace {

constexpr int max_staging_attempts = 16;

// Staging names never repeat within the process, even when two calls read the same clock value.
std::atomic<std::uint64_t> serial{0};

constexpr const char* staging_infix = ".tmp.";
constexpr const char* staging_file_name = "profile.json";

// A staging directory is locked (flock) by the save that uses it from just after creating it until it
// is removed. The kernel drops the lock when its holder dies however it dies (SIGKILL, SIGXFSZ, power
// aside), so an unlocked staging directory belongs to a save that will never finish.
int open_directory(const std::filesystem::path& directory) noexcept {
    return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_staging_name(std::string_view name, std::string_view target_name) {
    if (name.size() <= target_name.size() + 5 || name.substr(0, target_name.size()) != target_name) return false;
    name.remove_prefix(target_name.size());
    if (name.substr(0, 5) != staging_infix) return false;
    name.remove_prefix(5);
    // <clock>.<serial>, both decimal
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i != dot && (name[i] < '0' || name[i] > '9')) return false;
    }
    return true;
}

// Removes the staging directories of the target that no live save holds: their file, then the directory.
// A directory with anything else inside is left alone; every failure is ignored.
void remove_abandoned_staging(const std::filesystem::path& target) noexcept {
    try {
        const std::string target_name = target.filename().native();
        std::filesystem::path parent = target.parent_path();
        if (parent.empty()) parent = ".";
        std::error_code error;
        for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
            const std::filesystem::path& entry = it->path();
            if (!is_staging_name(entry.filename().native(), target_name)) continue;
            const int descriptor = open_directory(entry);
            if (descriptor < 0) continue;
            // Held by a live save (or being cleaned by another one): not ours.
            if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
                struct stat status {};
                // Still linked: not already removed by a cleaner that held the lock before us.
                if (::fstat(descriptor, &status) == 0 && status.st_nlink > 0) {
                    ::unlinkat(descriptor, staging_file_name, 0);
                    ::rmdir(entry.c_str());
                }
            }
            ::close(descriptor);
        }
    } catch (...) {
        // Cleaning up after others never stops a save.
    }
}

class StagingFile {
public:
    std::filesystem::path directory;
    std::filesystem::path file;
    bool created = false;
    int lock = -1;  // descriptor of the directory, holding its flock

    StagingFile() = default;
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;
    ~StagingFile() { release(); }

    // Names the staging entries after the target, the steady clock and the next serial value.
    void name_after(const std::filesystem::path& target) {
        const auto clock = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        const std::uint64_t number = serial.fetch_add(1);
        std::string name = target.native();
        name += staging_infix;
        name += std::to_string(static_cast<std::int64_t>(clock));
        name += '.';
        name += std::to_string(number);
        directory = std::move(name);
        file = directory / staging_file_name;
    }

    // Creates the directory and locks it. A cleaner may lock and remove a directory between its creation
    // and our lock; then the directory we hold is no longer linked and the name counts as taken.
    // Returns 0, name_taken to try another name, or the errno value of a failure.
    static constexpr int name_taken = -1;
    int create() {
        if (::mkdir(directory.c_str(), 0700) != 0) {
            const int error = errno;
            std::error_code ignored;
            // A directory of that name belongs to another save; anything else there is in the way.
            return error == EEXIST && std::filesystem::is_directory(directory, ignored) ? name_taken : error;
        }
        const int descriptor = open_directory(directory);
        if (descriptor < 0) return name_taken;
        struct stat status {};
        if (::flock(descriptor, LOCK_EX) != 0 || ::fstat(descriptor, &status) != 0 || status.st_nlink == 0) {
            ::close(descriptor);
            return name_taken;
        }
        lock = descriptor;
        created = true;
        return 0;
    }

    // Removes the staging file (already gone after a rename) and the then empty directory.
    void release() noexcept {
        if (!created) return;
        created = false;
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        std::filesystem::remove(directory, ignored);
        ::close(lock);
        lock = -1;
    }
};

// Creates the file with the given permission bits (none: the umask's), writes the whole text, flushes it
// to stable storage and closes it. Returns 0 or the errno value of the first failure.
int write_staging_file(const std::filesystem::path& file, std::string_view text, const StorageFlush& flush,
                       const std::optional<mode_t>& mode) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return errno;
    int error = 0;
    // fchmod, unlike the mode given to open, is not narrowed by the umask.
    if (mode && ::fchmod(descriptor, *mode) != 0) error = errno;
    const char* data = text.data();
    std::size_t remaining = error == 0 ? text.size() : 0;
    while (remaining > 0) {
        const ssize_t count = ::write(descriptor, data, remaining);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            error = count < 0 ? errno : EIO;
            break;
        }
        data += count;
        remaining -= static_cast<std::size_t>(count);
    }
    // Without this flush a power loss after the rename can leave the target empty or partial.
    if (error == 0) error = flush.file(descriptor);
    if (::close(descriptor) != 0 && error == 0) error = errno;
    return error;
}

std::filesystem::path directory_of(const std::filesystem::path& target) {
    std::filesystem::path parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

FileStart read_file_start(const std::filesystem::path& path, std::size_t limit) {
    FileStart result;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return result;
    result.opened = true;
    result.text.assign(limit, '\0');
    file.read(result.text.data(), static_cast<std::streamsize>(limit));
    result.failed = file.bad();
    result.text.resize(static_cast<std::size_t>(file.gcount()));
    return result;
}

int flush_file_data(int descriptor) noexcept {
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

void flush_directory(const std::filesystem::path& directory) noexcept {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    static_cast<void>(flush_file_data(descriptor));
    static_cast<void>(::close(descriptor));
}

void replace_document(const std::filesystem::path& target, std::string_view text) {
    replace_document(target, text, StorageFlush{flush_file_data, flush_directory});
}

void replace_document(const std::filesystem::path& target, std::string_view text, const StorageFlush& flush,
                      const ReplaceOptions& options) {
    std::optional<mode_t> mode;
    if (struct stat status {}; options.keep_permissions && ::stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        mode = status.st_mode & 0777;  // never a set-user-ID bit on new contents
    }
    remove_abandoned_staging(target);
    StagingFile staging;
    for (int attempt = 0; attempt < max_staging_attempts; ++attempt) {
        staging.name_after(target);
        const int error = staging.create();
        if (error == 0) break;
        if (error != StagingFile::name_taken) {
            throw ReplaceError("Cannot reserve configuration staging directory: " + std::generic_category().message(error),
                               std::error_code(error, std::generic_category()));
        }
    }
    if (!staging.created) {
        throw ReplaceError("Cannot reserve unique configuration staging directory",
                           std::make_error_code(std::errc::file_exists));
    }

    if (const int error = write_staging_file(staging.file, text, flush, mode); error != 0) {
        throw ReplaceError("Cannot write configuration", std::error_code(error, std::generic_category()));
    }

    std::error_code error;
    std::filesystem::rename(staging.file, target, error);
    if (error) throw ReplaceError("Cannot replace configuration: " + error.message(), error);

    // The directory flush makes the rename itself durable; it also covers the staging removal.
    staging.release();
    flush.directory(directory_of(target));
}

}  // namespace orv::format::detail
