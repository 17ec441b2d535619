// Replacing a document on disk so that readers see the old or the new text, never a mixture.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace orv::format::detail {

// The two flushes to stable storage that replace_document performs. Tests replace them to watch
// their order and to make them fail; everything else uses the defaults.
struct StorageFlush {
    // Flushes the written staging file (given as an open descriptor); returns 0 or an errno value.
    std::function<int(int descriptor)> file;
    // Flushes the target's directory after the rename; failures are not reported.
    std::function<void(const std::filesystem::path& directory)> directory;
};

// fsync of the descriptor; 0 or the errno value.
int flush_file_data(int descriptor) noexcept;
// Opens the directory and fsyncs it, ignoring every failure (the rename has already taken effect).
void flush_directory(const std::filesystem::path& directory) noexcept;

// The start of a file, read the way replace_document expects readers to read (on Windows sharing deletion,
// so that a save can replace the file while it is being read).
struct FileStart {
    bool opened = false;  // false: the file cannot be opened
    bool failed = false;  // a read failed (a directory, an I/O error)
    std::string text;     // at most `limit` bytes from its start
};
FileStart read_file_start(const std::filesystem::path& path, std::size_t limit);

// A failed replace_document: its message, and the system's reason for callers that word their own.
class ReplaceError : public std::runtime_error {
public:
    ReplaceError(const std::string& message, std::error_code why) : std::runtime_error(message), reason(why) {}
    std::error_code reason;
};

// How the new file is made beyond its text.
struct ReplaceOptions {
    // The replaced file's permission bits go to the new one (POSIX; a new target gets the umask's).
    bool keep_permissions = false;
};

// Writes the text into a staging file in a fresh directory next to the target, flushes it, renames it
// over the target, flushes the target's directory and removes the staging entries on every path.
// Raises ReplaceError with the messages of the staging, write and rename steps.
void replace_document(const std::filesystem::path& target, std::string_view text);
void replace_document(const std::filesystem::path& target, std::string_view text, const StorageFlush& flush,
                      const ReplaceOptions& options = {});

}  // namespace orv::format::detail
