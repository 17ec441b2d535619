// Replays a session through the C interface as a host would, collecting what the host would see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session.hpp"
#include "timeline.hpp"

namespace orv::tools {

struct ReplaySettings {
    bool quiet = false;           // events and control firings only
    std::int64_t lead_in_ms = 0;  // repeat the first frame this long before the session
    std::vector<TimelineFrame>* timeline = nullptr;  // when set, receives every frame as the host saw it
};

// Frames the tracker ignored because their time stamp or sequence number did not grow.
struct ReplayStats {
    std::size_t ignored = 0;
    std::size_t first_ignored_line = 0;  // session line of the first one
};

// One JSON object per line: {"t_ms":T,"event":ID,"action":ACTION} per event,
// {"t_ms":T,"control":NAME} per gesture control firing, {"t_ms":T,"input":ID,"active":BOOL} per change of
// an input's activity. Times are on the session's clock (lead-in frames come before its first frame).
// Throws std::runtime_error with the library's message when the configuration or a frame is refused, and
// "cannot time the session for replay: <why>" when the lead-in cannot be placed before the session (too
// many frames, or time stamps or sequence numbers past their largest value). Fills `stats` when given.
std::vector<std::string> replay(const std::string& config_path, const std::string& config_text,
                                const Session& session, const ReplaySettings& settings,
                                ReplayStats* stats = nullptr);

}  // namespace orv::tools
