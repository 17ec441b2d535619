// Every file the tools read goes through one bounded reader: a path or `-` for standard input, read with
// a cap on what is kept in memory, so that /dev/zero, an endless pipe or a huge file is refused after a
// known number of bytes instead of exhausting the machine. Every failure names the file and carries the
// system's reason.
#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv::host {

// Longest line of a session file or a motion script, without its line feed.
inline constexpr std::size_t max_line_bytes = 65536;
// Most frames one session may hold (about 36 minutes at 30 frames per second).
inline constexpr std::size_t max_session_frames = 65536;
// Most lines one motion script may have.
inline constexpr std::size_t max_script_lines = 65536;
// Most bytes of a configuration the tools read: one more than the library accepts, so the library's own
// refusal of a longer document is what the user sees.
inline constexpr std::size_t configuration_read_bytes = 1048576 + 1;

// A file that cannot be opened or read, or that breaks a limit; what() is "<name>: <reason>".
class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& message, int error = 0) : std::runtime_error(message), error_(error) {}

    // The system's error number (errno) behind the failure; 0 for a broken limit.
    int error() const noexcept { return error_; }
    // Whether the same read may well succeed later: the system was short of descriptors or memory, or
    // asked to try again.
    bool passing() const noexcept;

private:
    int error_;
};

// The name standard input goes by in messages.
inline constexpr std::string_view standard_input_name = "standard input";

// How messages name the input a command-line argument stands for: the path, or "standard input" for `-`.
inline std::string input_name(const std::string& path) {
    return path == "-" ? std::string(standard_input_name) : path;
}

// An open input: a path, or `-` for standard input. `what` names the kind of file in messages
// ("configuration", "session file", "motion script").
class InputFile {
public:
    InputFile(const std::string& path, std::string_view what);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The path, or "standard input".
    const std::string& name() const { return name_; }

    // At most `limit` bytes from the current position; fewer only at the end of the file.
    std::string read(std::size_t limit);
    // The next line without its line feed; false at the end of the file. A line of more than `limit`
    // bytes throws "<name>:<number>: line is longer than <limit> bytes" after reading at most limit + 1.
    bool read_line(std::string& line, std::size_t limit = max_line_bytes);
    // Lines returned so far.
    std::size_t line_number() const { return line_number_; }

private:
    bool fill();  // false at the end of the file
    // Throws InputError "<name>: <reason>: <the system's text for error>".
    [[noreturn]] void fail(const std::string& reason, int error) const;
    // The same, from the constructor: the descriptor is closed first, as no destructor will run.
    [[noreturn]] void refuse(const std::string& reason, int error);

    std::string name_;
    std::string what_;
    int fd_ = -1;
    bool owned_ = false;
    char buffer_[65536];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::size_t line_number_ = 0;
};

// The next line of a stream already open (a string in memory, say) under the same limit and message;
// `number` counts the lines returned.
bool read_line(std::istream& in, std::string& line, std::string_view name, std::size_t& number,
               std::size_t limit = max_line_bytes);

// Lines of an open file or of a stream already open, under the same limit and messages, numbered as they
// are read: what the session and script readers walk through.
class LineReader {
public:
    explicit LineReader(InputFile& file) : file_(&file), name_(file.name()) {}
    LineReader(std::istream& in, std::string_view name) : in_(&in), name_(name) {}

    // The next line without its line feed; false at the end.
    bool next(std::string& line);
    // The number of the line `next` returned last.
    std::size_t number() const { return number_; }
    const std::string& name() const { return name_; }

private:
    InputFile* file_ = nullptr;
    std::istream* in_ = nullptr;
    std::string name_;
    std::size_t number_ = 0;
};

}  // namespace orv::host
