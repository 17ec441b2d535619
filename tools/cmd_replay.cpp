#include <iostream>
#include <ostream>
#include <stdexcept>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "input_file.hpp"
#include "replay.hpp"
#include "svg.hpp"
#include "timeline.hpp"
#include "tracker.hpp"

namespace orv::tools {

int run_replay(const Options& options, std::ostream& out) {
    if (options.config == "-" && options.session == "-") throw std::runtime_error("standard input given twice");
    const std::string text = configuration_text(options.config);
    const Session session = load_session(options.session);
    ReplayStats stats;
    std::vector<TimelineFrame> frames;
    ReplaySettings settings{options.quiet, options.lead_in_ms, options.timeline.empty() ? nullptr : &frames};
    const std::vector<std::string> lines = replay(input_name(options.config), text, session, settings, &stats);
    if (!options.timeline.empty()) {
        std::string caption = "orv replay " + options.config + " " + options.session;
        if (options.lead_in_ms > 0) caption += " --lead-in " + std::to_string(options.lead_in_ms);
        svg::save(options.timeline, draw_timeline(parse_configuration(text), frames, caption));
    }
    for (const std::string& line : lines) out << line << '\n';
    if (stats.ignored == 0) return 0;
    // Frames whose time or sequence did not grow reach no input: say so, a silent replay would look clean.
    std::cerr << "orv: " << input_name(options.session) << ": " << stats.ignored << " frame"
              << (stats.ignored == 1 ? "" : "s") << " ignored by the library (time stamp or sequence number did not"
              << " grow), the first on line " << stats.first_ignored_line << '\n';
    return options.strict ? 1 : 0;
}

}  // namespace orv::tools
