// Session files: recorded tracker output, one frame packet per line of JSON (docs/session-format.md).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orv.h"

namespace orv::host {

// A session that cannot be read; the message names the source and, for a bad line, its number.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Body points a host placed from another tracker's measurement (the hand tracker's wrist for a body
// wrist the pose tracker doubted), marked in a line's "fused" list so a replay can tell them apart.
enum FusedPoint : std::uint32_t { fused_left_wrist = 1u << 0, fused_right_wrist = 1u << 1 };

struct SessionFrame {
    orv_packet packet{};
    std::size_t line = 0;  // 1-based line of the session file it came from; 0 when built in memory
    std::uint32_t fused = 0;  // FusedPoint bits
};

struct Session {
    std::vector<SessionFrame> frames;
};

// Reads every line; throws SessionError "<source>:<line>: <reason>" at the first bad line, and
// "<source>: no frames" when nothing but blank lines was found.
Session read_session(std::istream& in, std::string_view source);
Session load_session(const std::string& path);

class InputFile;
class LineReader;

// A session file read one frame at a time, in memory that does not grow with its length: what replay
// walks through, so that a session of any length plays. Throws SessionError with the same messages as
// load_session ("<source>: no frames" from the first next() of a file without any).
class SessionReader {
public:
    explicit SessionReader(const std::string& path);
    ~SessionReader();
    SessionReader(const SessionReader&) = delete;
    SessionReader& operator=(const SessionReader&) = delete;

    // The next frame; false after the last.
    bool next(SessionFrame& frame);
    const std::string& name() const;

private:
    std::unique_ptr<InputFile> file_;
    std::unique_ptr<LineReader> lines_;
    orv_packet previous_{};
    std::size_t frames_ = 0;
};
// One line (without its line feed) as a packet; previous is the frame before it, or null for the first.
// Throws SessionError with the reason alone, for hosts that receive lines one at a time.
// fused, when given, receives the line's FusedPoint bits.
orv_packet parse_frame(std::string_view line, const orv_packet* previous, std::uint32_t* fused = nullptr);

// One line of JSON (without the line feed) for a packet; "sequence" is written only when it is not the
// default that reading would assign after previous_sequence.
std::string format_frame(const orv_packet& packet, std::uint64_t previous_sequence, std::uint32_t fused = 0);
void write_session(std::ostream& out, std::span<const orv_packet> packets);
// What a session is called in the messages about writing one.
inline constexpr std::string_view session_kind = "session file";
// Writes to a file (write_output_file); throws std::runtime_error when the file cannot be written,
// leaving an existing file as it was.
void save_session(const std::string& path, std::span<const orv_packet> packets);

}  // namespace orv::host
