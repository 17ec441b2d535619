#include "config/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace orv::format::detail {
namespace {

constexpr int max_staging_attempts = 16;

// Staging names never repeat within the process, even when two calls read the same clock value.
std::atomic<std::uint64_t> serial{0};

class StagingFile {
public:
    std::filesystem::path directory;
    std::filesystem::path file;
    bool created = false;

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
        name += ".tmp.";
        name += std::to_string(static_cast<std::int64_t>(clock));
        name += '.';
        name += std::to_string(number);
        directory = std::move(name);
        file = directory / "profile.json";
    }

    // Removes the staging file (already gone after a rename) and the then empty directory.
    void release() noexcept {
        if (!created) return;
        created = false;
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        std::filesystem::remove(directory, ignored);
    }
};

// Creates the file, writes the whole text, flushes it to stable storage and closes it.
bool write_staging_file(const std::filesystem::path& file, std::string_view text, const StorageFlush& flush) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    bool written = true;
    const char* data = text.data();
    std::size_t remaining = text.size();
    while (remaining > 0) {
        const ssize_t count = ::write(descriptor, data, remaining);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            written = false;
            break;
        }
        data += count;
        remaining -= static_cast<std::size_t>(count);
    }
    // Without this flush a power loss after the rename can leave the target empty or partial.
    if (written && flush.file(descriptor) != 0) written = false;
    if (::close(descriptor) != 0) written = false;
    return written;
}

std::filesystem::path directory_of(const std::filesystem::path& target) {
    std::filesystem::path parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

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

void replace_document(const std::filesystem::path& target, std::string_view text, const StorageFlush& flush) {
    StagingFile staging;
    for (int attempt = 0; attempt < max_staging_attempts; ++attempt) {
        staging.name_after(target);
        std::error_code error;
        if (std::filesystem::create_directory(staging.directory, error)) {
            staging.created = true;
            break;
        }
        if (error) throw std::runtime_error("Cannot reserve configuration staging directory: " + error.message());
    }
    if (!staging.created) throw std::runtime_error("Cannot reserve unique configuration staging directory");

    if (!write_staging_file(staging.file, text, flush)) throw std::runtime_error("Cannot write configuration");

    std::error_code error;
    std::filesystem::rename(staging.file, target, error);
    if (error) throw std::runtime_error("Cannot replace configuration: " + error.message());

    // The directory flush makes the rename itself durable; it also covers the staging removal.
    staging.release();
    flush.directory(directory_of(target));
}

}  // namespace orv::format::detail
