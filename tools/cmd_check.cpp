#include <iostream>
#include <ostream>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "input_file.hpp"
#include "key_check.hpp"
#include "tracker.hpp"

namespace orv::tools {

// The library's own gate decides: a configuration is fine exactly when orv_create accepts it.
int run_check(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    const TrackerHandle tracker = create_tracker(options.config, text);
    out << "ok\n";
    // Accepted, but perhaps not meant: warnings, which --strict turns into a failure.
    const std::vector<std::string> warnings = key_warnings(parse_configuration(text));
    for (const std::string& warning : warnings) {
        std::cerr << "orv: " << input_name(options.config) << ": warning: " << warning << '\n';
    }
    return options.strict && !warnings.empty() ? 1 : 0;
}

int run_keys(const Options&, std::ostream& out) {
    for (const std::string& line : key_list()) out << line << '\n';
    return 0;
}

int run_fmt(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    const TrackerHandle tracker = create_tracker(options.config, text);
    out << export_configuration(tracker.get());
    return 0;
}

}  // namespace orv::tools
