// Running a helper program (ffprobe) without a shell and collecting what it writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace orv::host {

struct ProgramResult {
    bool succeeded = false;  // ended normally with status 0
    bool timed_out = false;  // still running at the time limit, and killed
    std::string output;      // standard output
    std::string errors;      // standard error, its first max_program_errors bytes
};

// Standard error kept of a helper program: enough for its message, never a flood.
inline constexpr std::size_t max_program_errors = 65536;

// Runs arguments[0], looked up on PATH, with the arguments and nothing on standard input. Both outputs
// are read as they come, so that the program never waits on a full pipe; one still running after
// `limit` is killed. Throws std::runtime_error "cannot run <program>: <reason> (<hint>)" when the program
// cannot be started.
ProgramResult run_program(std::vector<std::string> arguments, const std::string& hint, std::chrono::milliseconds limit);

}  // namespace orv::host
