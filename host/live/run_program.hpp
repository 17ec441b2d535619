// Running a helper program (ffprobe) without a shell and collecting what it writes.
#pragma once

#include <string>
#include <vector>

namespace orv::host {

struct ProgramResult {
    bool succeeded = false;  // ended normally with status 0
    std::string output;      // standard output
    std::string errors;      // standard error
};

// Runs arguments[0], looked up on PATH, with the arguments. Both outputs are read to their end, the
// standard output first, so the program's error text must be small. Throws std::runtime_error
// "cannot run <program>: <reason> (<hint>)" when the program cannot be started.
ProgramResult run_program(std::vector<std::string> arguments, const std::string& hint);

}  // namespace orv::host
