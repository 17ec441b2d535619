#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "input_file.hpp"
#include "key_output.hpp"
#include "keyboard_performer.hpp"
#include "replay.hpp"
#include "svg.hpp"
#include "timeline.hpp"
#include "stop_signals.hpp"
#include "tracker.hpp"

namespace orv::tools {

int run_replay(const Options& options, std::ostream& out) {
    if (options.config == "-" && options.session == "-") throw std::runtime_error("standard input given twice");
    const std::string text = configuration_text(options.config);
    // The session is read as it plays, so that one of any length plays in bounded memory. A file is read
    // through once first: a bad line is refused before any frame plays or key is pressed, as before.
    // Standard input can be read only once; its bad line ends the replay where it is.
    if (options.session != "-") {
        SessionReader check(options.session);
        for (SessionFrame frame; check.next(frame);) {
        }
    }
    SessionReader session(options.session);

    // At once, the lines go out when the whole run succeeded; in real time, as they happen.
    std::vector<std::string> lines;
    const LineSink emit = [&](std::string_view line) {
        if (options.realtime) {
            out << line << '\n' << std::flush;
        } else {
            lines.emplace_back(line);
        }
    };
    // System shortcuts are refused before anything that reaches the desktop is opened.
    const std::unique_ptr<KeyOutput> keys = open_keys_for(options.keys, text, options.allow_system_shortcuts, emit);
    const StopSignals stop;
    ReplaySettings settings;
    settings.quiet = options.quiet;
    settings.lead_in_ms = options.lead_in_ms;
    settings.keys = keys.get();
    settings.allow_system_shortcuts = options.allow_system_shortcuts;
    settings.realtime = options.realtime;
    settings.stop = &stop;
    settings.notice = [](const std::string& note) { std::cerr << "orv: " << note << '\n'; };
    ReplayStats stats;
    std::vector<TimelineFrame> frames;
    settings.timeline = options.timeline.empty() ? nullptr : &frames;
    const FrameSource next = [&session](SessionFrame& frame) { return session.next(frame); };
    const int signal = replay(input_name(options.config), text, next, settings, emit, &stats);
    if (!options.timeline.empty()) {
        std::string caption = "orv replay " + options.config + " " + options.session;
        if (options.lead_in_ms > 0) caption += " --lead-in " + std::to_string(options.lead_in_ms);
        svg::save(options.timeline, draw_timeline(parse_configuration(text), frames, caption));
    }
    for (const std::string& line : lines) out << line << '\n';
    if (signal != 0) return 128 + signal;
    if (stats.ignored == 0) return 0;
    // Frames whose time or sequence did not grow reach no input: say so, a silent replay would look clean.
    std::cerr << "orv: " << input_name(options.session) << ": " << stats.ignored << " frame"
              << (stats.ignored == 1 ? "" : "s") << " ignored by the library (time stamp or sequence number did not"
              << " grow), the first on line " << stats.first_ignored_line << '\n';
    return options.strict ? 1 : 0;
}

}  // namespace orv::tools
