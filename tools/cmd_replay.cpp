#include <ostream>

#include "commands.hpp"
#include "replay.hpp"
#include "tracker.hpp"

namespace orv::tools {

int run_replay(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    const Session session = load_session(options.session);
    const std::vector<std::string> lines = replay(options.config, text, session, {options.quiet, options.lead_in_ms});
    for (const std::string& line : lines) out << line << '\n';
    return 0;
}

}  // namespace orv::tools
