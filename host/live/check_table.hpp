// The studio's check table: every recording kept beside the configuration (CONFIG.sessions/) replayed
// against every input with orv replay's own code. An input's own recording (ID.jsonl) must fire that
// input; a look-alike (lookalike_N.jsonl, a movement that must not fire anything) must fire nothing; a
// recording that fires another input names it as a conflict.
#pragma once

#include <string>
#include <vector>

#include "config/model.hpp"

namespace orv::host {

struct CheckRow {
    std::string recording;               // the file's name in CONFIG.sessions/
    std::string input;                   // the input it is the recording of; empty for a look-alike
    std::vector<std::string> fired;      // the inputs it fired, each once, in the order they first fired
    std::vector<std::string> conflicts;  // of those, the ones it must not fire
    bool pass = false;
    std::string verdict;                 // in words: "passes: fires movement_1", "fails: fires squat", ...
};

// The name a look-alike's recording has: "lookalike_N.jsonl".
bool lookalike_recording(const std::string& file_name);

// The rows, ordered by file name; recordings of no input in the configuration and not look-alikes are
// left out. A recording that cannot be read or replayed is a failing row saying why.
std::vector<CheckRow> check_recordings(const std::string& config_path, const std::string& config_text,
                                       const Configuration& configuration);

}  // namespace orv::host
