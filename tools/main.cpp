// orv: the command-line companion of the library. Each subcommand reports failures as one line on
// standard error and exits non-zero: 1 for bad input or a failed run, 2 for a bad command line.
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "key_output.hpp"
#include "printable.hpp"

namespace {

int usage_error(const CLI::ParseError& e, const std::string& command) {
    std::cerr << "orv: " << e.what() << " (see " << command << " --help)\n";
    return 2;
}

// --keys and --allow-system-shortcuts, the same for every command that performs keys.
void add_key_options(CLI::App& command, orv::tools::Options& options) {
    command
        .add_option("--keys", options.keys,
                    "perform the inputs' keyboard actions: x11 (XTest), uinput (virtual keyboard), print (a JSON "
                    "line per key down/up and text) or none")
        ->check(CLI::IsMember(orv::tools::key_output_names()))
        ->capture_default_str()
        ->type_name("BACKEND");
    command.add_flag("--allow-system-shortcuts", options.allow_system_shortcuts,
                     "perform shortcuts the operating system reserves (alt+tab, the Windows key, ...)");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Try body-motion configurations of the orv library without a camera."};
    app.name("orv");
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", "orv " ORV_VERSION);

    orv::tools::Options options;

    auto* check = app.add_subcommand("check", "Validate a configuration: prints \"ok\", or the library's message.");
    check->add_option("CONFIG", options.config, "configuration file (JSON)")->required();

    auto* fmt = app.add_subcommand("fmt", "Print a configuration in its canonical rendering.");
    fmt->add_option("CONFIG", options.config, "configuration file (JSON)")->required();

    auto* replay = app.add_subcommand(
        "replay", "Feed a session through the library and print its events and activity changes as JSON lines.");
    replay->add_option("CONFIG", options.config, "configuration file (JSON)")->required();
    replay->add_option("SESSION", options.session, "session file (JSON Lines, docs/session-format.md)")->required();
    replay->add_flag("-q,--quiet", options.quiet, "print events, control firings and keys only, no activity changes");
    replay->add_option("--lead-in", options.lead_in_ms,
                       "first repeat the session's first frame for MS milliseconds at its own frame spacing")
        ->check(CLI::Range(0, 600000))
        ->type_name("MS");
    add_key_options(*replay, options);
    replay->add_flag("--realtime", options.realtime, "play the session at its own pace instead of at once");
    replay->add_flag("--strict", options.strict, "exit with status 1 when the library ignored any frame");

    auto* synth = app.add_subcommand("synth", "Write a session from a motion script (docs/motion-script.md).");
    synth->add_option("SCRIPT", options.script, "motion script")->required();
    synth->add_option("-o,--output", options.output, "session file to write (default: standard output)");

    auto* record = app.add_subcommand(
        "record", "Calibrate on a session, record chosen landmarks and print a configuration with the motion.");
    record->add_option("SESSION", options.session, "session file (JSON Lines)")->required();
    record->add_option("--landmarks", options.landmarks, "landmark names to record, comma separated")
        ->required()
        ->delimiter(',');
    record->add_option("--id", options.id, "id (and name and action) of the recorded input")->required();
    record->add_option("--lead-in", options.lead_in_ms,
                       "first repeat the session's first frame for MS milliseconds at its own frame spacing")
        ->check(CLI::Range(0, 600000))
        ->type_name("MS");
    record->add_option("--tolerance", options.tolerance, "widen every recorded cell by N cells on each side")
        ->check(CLI::Range(0, 27))
        ->type_name("N");
    record->add_flag("--merge", options.merge,
                     "turn each run of steps whose (widened) cells overlap into its key pose, the one farthest "
                     "from where the recording started");
    record->add_option("--keep", options.keep, "keep only the N key poses farthest from where the recording started")
        ->check(CLI::Range(1, 64))
        ->type_name("N");
    record->add_flag("--timing", options.timing,
                     "limit the input's duration to the recorded one with a margin (max_duration_ms)");
    record->add_flag("--strict", options.strict, "fail when the recorded input does not fire on its own session");

    auto* draw = app.add_subcommand(
        "draw", "Draw a configuration as an SVG picture: per input the body grid, a standing body and each step's regions.");
    draw->add_option("CONFIG", options.config, "configuration file (JSON)")->required();
    draw->add_option("--input", options.input, "draw only the input with this id")->type_name("ID");
    draw->add_option("-o,--output", options.output, "SVG file to write (default: standard output)")->type_name("FILE.svg");
    replay->add_option("--timeline", options.timeline,
                       "also draw the replay over time as an SVG picture: tracking, each input's step, events, activity")
        ->type_name("FILE.svg");

    auto* live = app.add_subcommand(
        "live", "Serve a page that tracks the body with the camera (or a video), drives the library live and "
                "performs the inputs' keys.");
    live->add_option("CONFIG", options.config, "configuration file (JSON); reloaded when it changes")->required();
    live->add_option("--port", options.port, "TCP port on 127.0.0.1 (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->type_name("N");
    auto* record_option =
        live->add_option("--record", options.record,
                         "write every frame received to this session file, which must not exist yet (see --append); "
                         "never the configuration file")
            ->type_name("SESSION.jsonl");
    live->add_flag("--append", options.append,
                   "with --record: continue an existing session file after its last frame instead of refusing it")
        ->needs(record_option);
    live->add_option("--video", options.video, "track this video file, every frame in order, instead of the camera")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    add_key_options(*live, options);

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
        if (check->parsed()) status = orv::tools::run_check(options, std::cout);
        if (fmt->parsed()) status = orv::tools::run_fmt(options, std::cout);
        if (replay->parsed()) status = orv::tools::run_replay(options, std::cout);
        if (synth->parsed()) status = orv::tools::run_synth(options, std::cout);
        if (record->parsed()) status = orv::tools::run_record(options, std::cout);
        if (draw->parsed()) status = orv::tools::run_draw(options, std::cout);
        if (live->parsed()) status = orv::tools::run_live(options, std::cout);
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "orv: cannot write to standard output\n";
            return 1;
        }
        return status;
    } catch (const std::exception& e) {
        std::cerr << "orv: " << orv::tools::printable(e.what(), true) << "\n";
        return 1;
    }
}
