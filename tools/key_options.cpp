// The key options shared by every command that performs keys.
#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "host/keys/key_output.hpp"

namespace orv::host {

// --keys and --allow-system-shortcuts, the same for every command that performs keys.
void add_key_options(CLI::App& command, Options& options) {
    command
        .add_option("--keys", options.keys,
                    "perform the inputs' keyboard actions: x11 (XTest), uinput (virtual keyboard), print (a JSON "
                    "line per key down/up and text) or none")
        ->check(CLI::IsMember(key_output_names()))
        ->capture_default_str()
        ->type_name("BACKEND");
    command.add_flag("--allow-system-shortcuts", options.allow_system_shortcuts,
                     "perform shortcuts the operating system reserves (alt+tab, the Windows key, ...)");
}

}  // namespace orv::host
