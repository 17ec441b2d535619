#include <iostream>
#include <ostream>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "host/session/input_file.hpp"
#include "host/keys/key_check.hpp"
#include "host/driver/tracker.hpp"

namespace orv::host {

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

CLI::App* add_check_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand("check", "Validate a configuration: prints \"ok\", or the library's message.");
    command->add_option("CONFIG", options.config, "configuration file (JSON)")->required();
    command->add_flag("--strict", options.strict,
                      "exit with status 1 on warnings too (key codes that look like typing mistakes, keys that a "
                      "key output cannot press)");
    return command;
}

}  // namespace orv::host
