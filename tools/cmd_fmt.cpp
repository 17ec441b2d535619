#include <ostream>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "host/driver/tracker.hpp"

namespace orv::host {

int run_fmt(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    const TrackerHandle tracker = create_tracker(options.config, text);
    out << export_configuration(tracker.get());
    return 0;
}

CLI::App* add_fmt_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand("fmt", "Print a configuration in its canonical rendering.");
    command->add_option("CONFIG", options.config, "configuration file (JSON)")->required();
    return command;
}

}  // namespace orv::host
