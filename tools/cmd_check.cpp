#include <ostream>

#include "commands.hpp"
#include "tracker.hpp"

namespace orv::tools {

// The library's own gate decides: a configuration is fine exactly when orv_create accepts it.
int run_check(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    const TrackerHandle tracker = create_tracker(options.config, text);
    out << "ok\n";
    return 0;
}

int run_fmt(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    const TrackerHandle tracker = create_tracker(options.config, text);
    out << export_configuration(tracker.get());
    return 0;
}

}  // namespace orv::tools
