#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "host/session/input_file.hpp"
#include "host/session/output_file.hpp"
#include "host/session/printable.hpp"
#include "host/keys/key_output.hpp"
#include "host/keys/keyboard_performer.hpp"
#include "host/replay/replay.hpp"
#include "host/pointer/pointer_output.hpp"
#include "host/profile/profile.hpp"
#include "host/pictures/svg.hpp"
#include "host/pictures/timeline.hpp"
#include "host/replay/stop_signals.hpp"
#include "host/driver/configuration_file.hpp"

namespace orv::host {

int run_replay(const Options& options, std::ostream& out) {
    if (options.config == "-" && options.session == "-") throw std::runtime_error("standard input given twice");
    if (!options.timeline.empty()) {
        check_output(options.timeline, svg::picture_kind,
                     {{options.config, configuration_input}, {options.session, session_kind}});
    }
    // A profile names its configuration and brings the pointer.
    const ProfiledConfiguration loaded = read_configuration_or_profile(options.config);
    const std::string& text = loaded.configuration_text;
    if (!options.timeline.empty() && loaded.profile) {  // nor the configuration the profile names
        check_output(options.timeline, svg::picture_kind, {{loaded.configuration_path, configuration_input}});
    }
    const std::string& keys_name = loaded.profile && loaded.profile->keys && !options.keys_given ? *loaded.profile->keys
                                                                                                : options.keys;
    // The session is read as it plays, so that one of any length plays in bounded memory. A file is read
    // through once first: a bad line is refused before any frame plays or key is pressed, as before.
    // Standard input can be read only once; its bad line ends the replay where it is.
    if (options.session != "-") {
        SessionReader check(options.session);
        for (SessionFrame frame; check.next(frame);) {
        }
    }
    SessionReader session(options.session);

    // At once, the lines go out when the whole run succeeded; in real time, as they happen.
    std::vector<std::string> lines;
    const LineSink emit = [&](std::string_view line) {
        if (options.realtime) {
            out << line << '\n' << std::flush;
        } else {
            lines.emplace_back(line);
        }
    };
    // System shortcuts are refused before anything that reaches the desktop is opened.
    const std::unique_ptr<KeyOutput> keys = open_keys_for(keys_name, text, options.allow_system_shortcuts, emit);
    const PointerSettings* pointer_settings =
        loaded.profile && loaded.profile->pointer ? &*loaded.profile->pointer : nullptr;
    const std::unique_ptr<PointerOutput> pointer =
        pointer_settings != nullptr ? open_pointer_output(options.pointer, emit) : nullptr;
    const StopSignals stop;
    ReplaySettings settings;
    settings.quiet = options.quiet;
    settings.lead_in_ms = options.lead_in_ms;
    settings.keys = keys.get();
    settings.allow_system_shortcuts = options.allow_system_shortcuts;
    settings.pointer = pointer_settings;
    settings.pointer_output = pointer.get();
    settings.realtime = options.realtime;
    settings.explain = options.explain;
    settings.stop = &stop;
    settings.notice = [](const std::string& note) { std::cerr << "orv: " << printable(note) << '\n'; };
    ReplayStats stats;
    std::vector<TimelineFrame> frames;
    settings.timeline = options.timeline.empty() ? nullptr : &frames;
    const FrameSource next = [&session](SessionFrame& frame) { return session.next(frame); };
    const int signal = replay(input_name(loaded.configuration_path), text, next, settings, emit, &stats);
    if (!options.timeline.empty()) {
        std::string caption = "orv replay " + options.config + " " + options.session;
        if (options.lead_in_ms > 0) caption += " --lead-in " + std::to_string(options.lead_in_ms);
        svg::save(options.timeline, draw_timeline(parse_configuration(text), frames, caption));
    }
    for (const std::string& line : lines) out << line << '\n';
    if (signal != 0) return 128 + signal;
    if (stats.ignored == 0) return 0;
    // Frames whose time or sequence did not grow reach no input: say so, a silent replay would look clean.
    std::cerr << "orv: " << printable(input_name(options.session)) << ": " << stats.ignored << " frame"
              << (stats.ignored == 1 ? "" : "s") << " ignored by the library (time stamp or sequence number did not"
              << " grow), the first on line " << stats.first_ignored_line << '\n';
    return options.strict ? 1 : 0;
}

CLI::App* add_replay_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand(
        "replay", "Feed a session through the library and print its events and activity changes as JSON lines.");
    command->add_option("CONFIG", options.config, "configuration or profile file (JSON, docs/profiles.md)")->required();
    command->add_option("SESSION", options.session, "session file (JSON Lines, docs/session-format.md)")->required();
    command->add_flag("-q,--quiet", options.quiet, "print events, control firings and keys only, no activity changes");
    command->add_option("--lead-in", options.lead_in_ms,
                       "first repeat the session's first frame for MS milliseconds at its own frame spacing")
        ->check(CLI::Range(0, 600000))
        ->type_name("MS");
    add_key_options(*command, options);
    command
        ->add_option("--pointer", options.pointer,
                     "with a profile, move the pointer and press its buttons: x11 (XTest), uinput (virtual absolute "
                     "pointer), sendinput (Windows), print (a JSON line per move, button down/up and scroll) or none")
        ->check(CLI::IsMember(pointer_output_names()))
        ->capture_default_str()
        ->type_name("BACKEND");
    command->add_flag("--realtime", options.realtime, "play the session at its own pace instead of at once");
    command->add_flag("--strict", options.strict, "exit with status 1 when the library ignored any frame");
    command->add_flag("--explain", options.explain,
                      "also print each change of an input's state (waiting, step, active, waiting for release, "
                      "cooldown) with the reason an attempt ended, and of tracking and calibration");
    command->add_option("--timeline", options.timeline,
                       "also draw the replay over time as an SVG picture: tracking, each input's step, events, activity; "
                       "an existing file is replaced only by a complete picture, and never the configuration or session")
        ->type_name("FILE.svg");
    return command;
}

}  // namespace orv::host
