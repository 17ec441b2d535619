#include <iostream>
#include <ostream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "input/landmark.hpp"
#include "host/keys/key_map.hpp"
#include "host/record/record.hpp"

namespace orv::host {

int run_record(const Options& options, std::ostream& out) {
    for (const std::string& name : options.landmarks) {
        try {
            (void)landmark_index(name);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("--landmarks: ") + e.what());
        }
    }
    std::int32_t key = 0;
    if (!options.key.empty()) {
        for (const KeyInfo& row : key_map()) {
            if (options.key == row.name) key = row.code;
        }
        if (key == 0) throw std::runtime_error("--key: unknown key \"" + options.key + "\" (orv keys lists them)");
    }
    const Session session = load_session(options.session);
    RecordSettings settings;
    settings.lead_in_ms = options.lead_in_ms;
    settings.generalisation = {options.tolerance, options.merge, static_cast<std::size_t>(options.keep),
                               options.timing, !options.raw && !options.merge && options.keep == 0};
    RecordResult result = record(session, options.landmarks, options.id, settings);
    if (result.kept_exact_steps) {
        std::cerr << "orv: note: the key poses of the recording do not fire on " << options.session
                  << ", so it keeps every step\n";
    }
    if (key != 0) result.configuration.inputs.front().keyboard = {KeyboardAction{KeyboardActionType::shortcut, {key}, ""}};
    const std::string text = recorded_document(result.configuration);

    // A recording is only useful if it recognises the movement it was made from.
    if (!fires_on(text, options.id, session, options.lead_in_ms)) {
        const std::string message = "the recorded input does not fire on " + options.session +
                                    " (try --lead-in, --tolerance, --merge or --keep)";
        if (options.strict) throw std::runtime_error(message);
        std::cerr << "orv: warning: " << message << "\n";
    }
    out << text;
    return 0;
}

CLI::App* add_record_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand(
        "record", "Calibrate on a session, record chosen landmarks and print a configuration with the motion.");
    command->add_option("SESSION", options.session, "session file (JSON Lines)")->required();
    command->add_option("--landmarks", options.landmarks, "landmark names to record, comma separated")
        ->required()
        ->delimiter(',');
    command->add_option("--id", options.id, "id (and name and action) of the recorded input")->required();
    command->add_option("--lead-in", options.lead_in_ms,
                       "first repeat the session's first frame for MS milliseconds at its own frame spacing")
        ->check(CLI::Range(0, 600000))
        ->type_name("MS");
    command->add_option("--tolerance", options.tolerance, "widen every recorded cell (or pose region) by N more cells on each side")
        ->check(CLI::Range(0, 27))
        ->type_name("N");
    CLI::Option* raw = command->add_flag(
        "--raw", options.raw,
        "keep one step per change of cell, as recorded, instead of the poses where the movement turned or ended");
    CLI::Option* merge = command->add_flag(
        "--merge", options.merge,
        "turn each run of steps whose (widened) cells overlap into its key pose, the one farthest "
        "from where the recording started");
    command->add_option("--keep", options.keep, "keep only the N key poses farthest from where the recording started")
        ->check(CLI::Range(1, 64))
        ->excludes(raw)
        ->type_name("N");
    merge->excludes(raw);
    command->add_flag("--timing", options.timing,
                     "limit the input's duration to the recorded one with a margin (max_duration_ms)");
    command->add_flag("--strict", options.strict, "fail when the recorded input does not fire on its own session");
    command->add_option("--key", options.key, "the key the recorded input presses, by name (orv keys lists them)")
        ->type_name("NAME");
    return command;
}

}  // namespace orv::host
