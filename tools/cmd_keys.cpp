#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "host/keys/key_check.hpp"

namespace orv::host {

int run_keys(const Options&, std::ostream& out) {
    for (const std::string& line : key_list()) out << line << '\n';
    return 0;
}

CLI::App* add_keys_command(CLI::App& app, Options&) {
    return app.add_subcommand("keys", "List every key code a configuration can use, with its name.");
}

}  // namespace orv::host
