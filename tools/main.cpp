// orv: the command-line companion of the library. Each subcommand reports failures as one line on
// standard error and exits non-zero: 1 for bad input or a failed run, 2 for a bad command line.
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "host/session/console.hpp"
#include "host/session/printable.hpp"

namespace {

int usage_error(const CLI::ParseError& e, const std::string& command) {
    std::cerr << "orv: " << e.what() << " (see " << command << " --help)\n";
    return 2;
}

}  // namespace

int main(int argc, char** given_argv) {
    // Arguments as UTF-8 on every system, for CLI11 and for the file names among them.
    std::vector<std::string> arguments = orv::host::utf8_command_line(argc, given_argv);
    std::vector<char*> argument_pointers;
    for (std::string& argument : arguments) argument_pointers.push_back(argument.data());
    argument_pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    char** argv = argument_pointers.data();

    CLI::App app{"Try body-motion configurations of the orv library without a camera."};
    app.name("orv");
    app.require_subcommand(1, 1);
    // Options start with - everywhere: on Windows too, where CLI11 would otherwise take an argument
    // starting with / (a path) for an option. Subcommands inherit this.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "orv " ORV_VERSION);

    orv::host::Options options;

    // In the order of the help text.
    const std::pair<CLI::App*, int (*)(const orv::host::Options&, std::ostream&)> commands[] = {
        {orv::host::add_check_command(app, options), orv::host::run_check},
        {orv::host::add_keys_command(app, options), orv::host::run_keys},
        {orv::host::add_fmt_command(app, options), orv::host::run_fmt},
        {orv::host::add_replay_command(app, options), orv::host::run_replay},
        {orv::host::add_synth_command(app, options), orv::host::run_synth},
        {orv::host::add_record_command(app, options), orv::host::run_record},
        {orv::host::add_draw_command(app, options), orv::host::run_draw},
        {orv::host::add_live_command(app, options), orv::host::run_live},
    };

    // CLI11 would only say that a subcommand is required; name the word it did not know instead.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string word = argv[1];
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->get_name() == word;
        if (!known) {
            std::cerr << "orv: unknown subcommand \"" << word << "\" (see orv --help)\n";
            return 2;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string command = "orv";
        for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
        return usage_error(e, command);
    }

    try {
        int status = 1;
        for (const auto& [command, run] : commands) {
            if (command->parsed()) status = run(options, std::cout);
        }
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "orv: cannot write to standard output\n";
            return 1;
        }
        return status;
    } catch (const std::exception& e) {
        std::cerr << "orv: " << orv::host::printable(e.what(), true) << "\n";
        return 1;
    }
}
