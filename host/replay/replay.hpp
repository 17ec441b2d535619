// Replays a session through the C interface as a host would, collecting what the host would see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/keys/key_output.hpp"
#include "host/session/session.hpp"
#include "host/pictures/timeline.hpp"
#include "host/replay/stop_signals.hpp"

namespace orv::host {

struct ReplaySettings {
    bool quiet = false;           // events and control firings only
    std::int64_t lead_in_ms = 0;  // repeat the first frame this long before the session
    std::vector<TimelineFrame>* timeline = nullptr;  // when set, receives every frame as the host saw it
    // Performs the inputs' keyboard actions on this output (none when null). Each key line of the print
    // output belongs among the lines of its frame, so its sink should be the replay's own.
    KeyOutput* keys = nullptr;
    bool allow_system_shortcuts = false;
    bool realtime = false;                             // play the frames at the session's own pace
    // Also print, after each frame's other lines, every change of tracking ({"t_ms":T,"tracking":STATE,...})
    // and of an input's state ({"t_ms":T,"input":ID,"state":STATE,...}; explain.hpp).
    bool explain = false;
    const StopSignals* stop = nullptr;                 // ends the replay early when a signal asks
    std::function<void(const std::string&)> notice = {};  // keys the output cannot send, reported once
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
// "cannot time the session: <why>" when the lead-in cannot be placed before the session (too
// many frames, or time stamps or sequence numbers past their largest value). Fills `stats` when given.
std::vector<std::string> replay(const std::string& config_path, const std::string& config_text,
                                const Session& session, const ReplaySettings& settings,
                                ReplayStats* stats = nullptr);
// The same, handing each line to `emit` as its frame is played. Returns 0, or the signal that stopped it.
// Held keys come up before it returns or throws.
int replay(const std::string& config_path, const std::string& config_text, const Session& session,
           const ReplaySettings& settings, const LineSink& emit, ReplayStats* stats = nullptr);
// Frames one at a time: fills the frame and returns true, or returns false after the last.
using FrameSource = std::function<bool(SessionFrame&)>;
// The same over frames read as they are played (a SessionReader), so that a session of any length plays
// in memory that does not grow with it. A frame that cannot be read or timed throws when it is reached.
int replay(const std::string& config_path, const std::string& config_text, const FrameSource& next,
           const ReplaySettings& settings, const LineSink& emit, ReplayStats* stats = nullptr);

}  // namespace orv::host
