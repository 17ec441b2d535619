#include <sstream>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "host/session/session.hpp"
#include "host/session/synth.hpp"

namespace orv::host {

int run_synth(const Options& options, std::ostream& out) {
    const Script script = load_script(options.script);
    const std::vector<orv_packet> packets = synthesise(script);
    if (options.output.empty()) {
        std::ostringstream text;
        write_session(text, packets);
        out << text.str();
    } else {
        save_session(options.output, packets);
    }
    return 0;
}

CLI::App* add_synth_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand("synth", "Write a session from a motion script (docs/motion-script.md).");
    command->add_option("SCRIPT", options.script, "motion script")->required();
    command->add_option("-o,--output", options.output, "session file to write (default: standard output)");
    return command;
}

}  // namespace orv::host
