// Windows side of replace_document (see atomic_file.hpp). The staging directory is held by an open
// handle that shares neither deletion nor exclusive access, where the POSIX side holds a flock: Windows
// closes the handle however the process ends, so a staging directory that can be opened exclusively
// belongs to a save that will never finish. The flushed staging file replaces the target through
// MoveFileExW with MOVEFILE_WRITE_THROUGH, which returns once the rename is on stable storage. Readers
// open the file sharing deletion (read_file_start).
#include "config/atomic_file.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace orv::format::detail {
namespace {

constexpr int max_staging_attempts = 16;
std::atomic<std::uint64_t> serial{0};
constexpr std::wstring_view staging_infix = L".tmp.";
constexpr const wchar_t* staging_file_name = L"profile.json";

std::string windows_text(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

bool is_staging_name(std::wstring_view name, std::wstring_view target_name) {
    if (name.size() <= target_name.size() + staging_infix.size() || name.substr(0, target_name.size()) != target_name) {
        return false;
    }
    name.remove_prefix(target_name.size());
    if (name.substr(0, staging_infix.size()) != staging_infix) return false;
    name.remove_prefix(staging_infix.size());
    const std::size_t dot = name.find(L'.');
    if (dot == 0 || dot == std::wstring_view::npos || dot + 1 == name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i != dot && (name[i] < L'0' || name[i] > L'9')) return false;
    }
    return true;
}

// The handle a save holds on its staging directory: others may read and write inside, nobody may delete
// it or open it exclusively.
HANDLE hold_directory(const std::filesystem::path& directory) {
    return ::CreateFileW(directory.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Removes the staging directories of the target that no live save holds: their file, then the directory.
void remove_abandoned_staging(const std::filesystem::path& target) noexcept {
    try {
        const std::wstring target_name = target.filename().native();
        std::filesystem::path parent = target.parent_path();
        if (parent.empty()) parent = ".";
        std::error_code error;
        for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
            const std::filesystem::path& entry = it->path();
            if (!is_staging_name(entry.filename().native(), target_name)) continue;
            // Exclusive, so it fails while a live save holds the directory; deleted when closed if empty.
            const HANDLE exclusive = ::CreateFileW(entry.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (exclusive == INVALID_HANDLE_VALUE) continue;
            ::DeleteFileW((entry / staging_file_name).c_str());
            ::CloseHandle(exclusive);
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
    HANDLE lock = INVALID_HANDLE_VALUE;

    StagingFile() = default;
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;
    ~StagingFile() { release(); }

    void name_after(const std::filesystem::path& target) {
        const auto clock = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        const std::uint64_t number = serial.fetch_add(1);
        std::wstring name = target.native();
        name += staging_infix;
        name += std::to_wstring(static_cast<std::int64_t>(clock));
        name += L'.';
        name += std::to_wstring(number);
        directory = std::move(name);
        file = directory / staging_file_name;
    }

    // Creates the directory and holds it. A cleaner may take a directory between its creation and our
    // hold; then the name counts as taken. Returns 0, name_taken, or the Windows error of a failure.
    static constexpr DWORD name_taken = std::numeric_limits<DWORD>::max();
    DWORD create() {
        if (!::CreateDirectoryW(directory.c_str(), nullptr)) {
            const DWORD error = ::GetLastError();
            return error == ERROR_ALREADY_EXISTS ? name_taken : error;
        }
        lock = hold_directory(directory);
        if (lock == INVALID_HANDLE_VALUE) return name_taken;
        created = true;
        return 0;
    }

    void release() noexcept {
        if (!created) return;
        created = false;
        ::DeleteFileW(file.c_str());
        ::CloseHandle(lock);
        lock = INVALID_HANDLE_VALUE;
        ::RemoveDirectoryW(directory.c_str());
    }
};

// Creates the file, writes the whole text, flushes it to stable storage and closes it. The flush gets a C
// run-time descriptor of the file, as on POSIX. Returns the reason of the first failure (empty: none).
std::error_code write_staging_file(const std::filesystem::path& file, std::string_view text, const StorageFlush& flush) {
    const auto windows_error = [] { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); };
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windows_error();
    const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        return std::error_code(EMFILE, std::generic_category());
    }
    std::error_code error;
    const char* data = text.data();
    std::size_t remaining = text.size();
    while (remaining > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(remaining, 1U << 30));
        DWORD count = 0;
        if (!::WriteFile(handle, data, chunk, &count, nullptr) || count == 0) {
            error = count == 0 && ::GetLastError() == ERROR_SUCCESS ? std::error_code(EIO, std::generic_category())
                                                                    : windows_error();
            break;
        }
        data += count;
        remaining -= count;
    }
    // Without this flush a power loss after the rename can leave the target empty or partial.
    if (!error) {
        if (const int flushed = flush.file(descriptor); flushed != 0) error = std::error_code(flushed, std::generic_category());
    }
    if (::_close(descriptor) != 0 && !error) error = std::error_code(errno, std::generic_category());  // closes the handle too
    return error;
}

// Moves the staging file over the target. While another program holds the target open (a reader that does
// not share deletion, a virus scanner, a backup), Windows refuses to replace it: that is tried again for
// about a second before it is reported. A directory in the way is reported at once.
DWORD move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    constexpr int attempts = 100;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == attempts) return error;
        const DWORD attributes = ::GetFileAttributesW(to.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return error;
        ::Sleep(10);
    }
}

std::filesystem::path directory_of(const std::filesystem::path& target) {
    std::filesystem::path parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

FileStart read_file_start(const std::filesystem::path& path, std::size_t limit) {
    FileStart result;
    // Backup semantics open directories too, so that reading one fails as on POSIX.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return result;
    result.opened = true;
    result.text.assign(limit, '\0');
    std::size_t count = 0;
    while (count < limit) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(limit - count, 1U << 30));
        if (!::ReadFile(file, result.text.data() + count, chunk, &n, nullptr)) {
            result.failed = true;
            break;
        }
        if (n == 0) break;
        count += n;
    }
    ::CloseHandle(file);
    result.text.resize(count);
    return result;
}

int flush_file_data(int descriptor) noexcept {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    return ::FlushFileBuffers(handle) ? 0 : EIO;
}

void flush_directory(const std::filesystem::path&) noexcept {
    // Windows cannot flush a directory; MOVEFILE_WRITE_THROUGH has already made the rename durable.
}

void replace_document(const std::filesystem::path& target, std::string_view text) {
    replace_document(target, text, StorageFlush{flush_file_data, flush_directory});
}

// Windows files carry no permission bits to keep: ReplaceOptions has nothing to do here.
void replace_document(const std::filesystem::path& target, std::string_view text, const StorageFlush& flush,
                      const ReplaceOptions&) {
    remove_abandoned_staging(target);
    StagingFile staging;
    for (int attempt = 0; attempt < max_staging_attempts; ++attempt) {
        staging.name_after(target);
        const DWORD error = staging.create();
        if (error == 0) break;
        if (error != StagingFile::name_taken) {
            throw ReplaceError("Cannot reserve configuration staging directory: " + windows_text(error),
                               std::error_code(static_cast<int>(error), std::system_category()));
        }
    }
    if (!staging.created) {
        throw ReplaceError("Cannot reserve unique configuration staging directory",
                           std::make_error_code(std::errc::file_exists));
    }

    if (const std::error_code error = write_staging_file(staging.file, text, flush)) {
        throw ReplaceError("Cannot write configuration", error);
    }

    if (const DWORD error = move_over(staging.file, target); error != 0) {
        throw ReplaceError("Cannot replace configuration: " + windows_text(error),
                           std::error_code(static_cast<int>(error), std::system_category()));
    }
    staging.release();
    flush.directory(directory_of(target));
}

}  // namespace orv::format::detail
