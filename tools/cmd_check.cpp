#include <iostream>
#include <ostream>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "host/session/input_file.hpp"
#include "host/session/printable.hpp"
#include "host/keys/key_check.hpp"
#include "host/driver/configuration_file.hpp"
#include "host/profile/profile.hpp"

namespace orv::host {

// The library's own gate decides: a configuration is fine exactly when the reader orv_create runs accepts it.
int run_check(const Options& options, std::ostream& out) {
    // A profile is checked with the configuration it names.
    const ProfiledConfiguration loaded = read_configuration_or_profile(options.config);
    if (loaded.profile) check_programs(*loaded.profile);  // and those of the programs it follows
    const std::string& text = loaded.configuration_text;
    out << "ok\n";
    // Accepted, but perhaps not meant: warnings, which --strict turns into a failure.
    const std::vector<std::string> warnings = key_warnings(parse_configuration(text));
    for (const std::string& warning : warnings) {
        std::cerr << "orv: " << printable(input_name(loaded.configuration_path) + ": warning: " + warning) << '\n';
    }
    return options.strict && !warnings.empty() ? 1 : 0;
}

CLI::App* add_check_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand(
        "check", "Validate a configuration or a profile and its configuration: prints \"ok\", or the refusal.");
    command->add_option("CONFIG", options.config, "configuration or profile file (JSON)")->required();
    command->add_flag("--strict", options.strict,
                      "exit with status 1 on warnings too (key codes that look like typing mistakes, keys that a "
                      "key output cannot press)");
    return command;
}

}  // namespace orv::host
