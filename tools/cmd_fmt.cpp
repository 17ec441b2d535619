#include <ostream>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "host/session/input_file.hpp"
#include "host/driver/configuration_file.hpp"

namespace orv::host {

int run_fmt(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    // Rendered as orv_export renders it.
    out << serialize_configuration(configured_engine(input_name(options.config), text)->configuration());
    return 0;
}

CLI::App* add_fmt_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand("fmt", "Print a configuration in its canonical rendering.");
    command->add_option("CONFIG", options.config, "configuration file (JSON)")->required();
    return command;
}

}  // namespace orv::host
