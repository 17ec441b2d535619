#include <ostream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "host/pictures/configuration_picture.hpp"
#include "host/pictures/svg.hpp"
#include "host/driver/configuration_file.hpp"
#include "host/session/output_file.hpp"
#include "host/session/input_file.hpp"

namespace orv::host {

int run_draw(const Options& options, std::ostream& out) {
    if (!options.output.empty()) check_output(options.output, svg::picture_kind, {{options.config, configuration_input}});
    const std::string text = configuration_text(options.config);
    Configuration configuration;
    try {
        configuration = parse_configuration(text);
    } catch (const std::exception& e) {
        // Every command reports a refused configuration alike: its place in the file and the reason.
        throw std::runtime_error(configuration_failure(input_name(options.config), text, e.what()));
    }
    const std::string picture = draw_configuration(configuration, options.input);
    if (options.output.empty()) {
        out << picture;
    } else {
        svg::save(options.output, picture);
    }
    return 0;
}

CLI::App* add_draw_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand(
        "draw", "Draw a configuration as an SVG picture: per input the body grid, a standing body and each step's regions.");
    command->add_option("CONFIG", options.config, "configuration file (JSON)")->required();
    command->add_option("--input", options.input, "draw only the input with this id")->type_name("ID");
    command->add_option("-o,--output", options.output, "SVG file to write (default: standard output); an existing file is replaced only by a complete "
                       "picture, and never the configuration")->type_name("FILE.svg");
    return command;
}

}  // namespace orv::host
