// The files a tool writes: never one of its own inputs, and an existing file replaced only by a complete
// new one, so that a failed run leaves what was there byte for byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace orv::host {

// One file a tool reads, by what it is to the tool ("configuration file", "session file", "motion script").
// "-" (standard input) and an empty path name no file.
struct ToolInput {
    std::string_view path;
    std::string_view what;
};
// What a configuration is called in the messages about an output that is one.
inline constexpr std::string_view configuration_input = "configuration file";

// Refuses, before the tool does any work, an output that is one of its inputs (the same file by any name,
// through symbolic and hard links) or whose folder does not exist. `kind` names the output in messages,
// `verb` what the tool would do into it ("write", "record").
void check_output(std::string_view output, std::string_view kind, std::initializer_list<ToolInput> inputs,
                  std::string_view verb = "write");

// Writes the whole text to the file named by UTF-8 text: into a staging file beside it, flushed to stable
// storage and renamed over it, keeping an existing file's permissions (through a symbolic link, the file
// it points to). On any failure the old file is left as it was and the message names the file and why.
// A device or a pipe (/dev/stdout, a FIFO) is written into, as it cannot be replaced.
void write_output_file(std::string_view output, std::string_view kind, std::string_view text);

// The identity of a file on its system (device and inode; on Windows volume and file index), following
// symbolic links; none when it cannot be opened.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(std::string_view path);

}  // namespace orv::host
