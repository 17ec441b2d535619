#include <ostream>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "host/driver/tracker.hpp"

namespace orv::tools {

// The library's own gate decides: a configuration is fine exactly when orv_create accepts it.
int run_check(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    const TrackerHandle tracker = create_tracker(options.config, text);
    out << "ok\n";
    return 0;
}

CLI::App* add_check_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand("check", "Validate a configuration: prints \"ok\", or the library's message.");
    command->add_option("CONFIG", options.config, "configuration file (JSON)")->required();
    return command;
}

}  // namespace orv::tools
