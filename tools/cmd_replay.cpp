#include <ostream>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "replay.hpp"
#include "svg.hpp"
#include "timeline.hpp"
#include "tracker.hpp"

namespace orv::tools {

int run_replay(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    const Session session = load_session(options.session);
    std::vector<TimelineFrame> frames;
    ReplaySettings settings{options.quiet, options.lead_in_ms, options.timeline.empty() ? nullptr : &frames};
    const std::vector<std::string> lines = replay(options.config, text, session, settings);
    if (!options.timeline.empty()) {
        std::string caption = "orv replay " + options.config + " " + options.session;
        if (options.lead_in_ms > 0) caption += " --lead-in " + std::to_string(options.lead_in_ms);
        svg::save(options.timeline, draw_timeline(parse_configuration(text), frames, caption));
    }
    for (const std::string& line : lines) out << line << '\n';
    return 0;
}

}  // namespace orv::tools
