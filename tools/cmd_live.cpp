#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "host/keys/key_output.hpp"
#include "host/keys/keyboard_performer.hpp"
#include "host/live/live.hpp"
#include "host/live/live_keys.hpp"
#include "host/live/live_pointer.hpp"
#include "host/pointer/pointer_output.hpp"
#include "host/profile/focused_window.hpp"
#include "host/profile/profile.hpp"
#include "host/profile/program_choice.hpp"
#include "host/live/protocol.hpp"
#include "host/session/input_file.hpp"
#include "host/session/printable.hpp"
#include "host/driver/configuration_file.hpp"
#include "host/live/video_frames.hpp"
#include "host/session/console.hpp"
#include "config/native_path.hpp"
#include "host/live/server_platform.hpp"
#include "host/live/web_server.hpp"

namespace orv::host {
namespace {

// The page and its trackers' files: next to the orv command in the build tree, or under share/orv/web of
// the prefix it is installed in; or the folder --web names, of which only the page itself is required
// (a page under development, or a test of the server that runs no tracker).
std::filesystem::path web_root(const std::string& chosen) {
    std::error_code ec;
    if (!chosen.empty()) {
        const std::filesystem::path dir = format::path_from_utf8(chosen);
        if (!std::filesystem::is_regular_file(dir / "index.html", ec)) {
            throw std::runtime_error(chosen + ": holds no index.html; --web names the folder of the live page");
        }
        return std::filesystem::absolute(dir, ec).lexically_normal();
    }
    const std::filesystem::path exe = running_program();
    if (!exe.empty()) {
        for (const std::filesystem::path& dir : {exe.parent_path() / "web", exe.parent_path() / ".." / "share" / "orv" / "web"}) {
            if (std::filesystem::is_regular_file(dir / "index.html", ec) &&
                std::filesystem::is_regular_file(dir / "holistic" / "holistic.js", ec) &&
                std::filesystem::is_regular_file(dir / "pose" / "pose.js", ec)) {
                return dir.lexically_normal();
            }
        }
    }
    throw std::runtime_error("the live page is not installed next to this orv (build with ./build.sh, which installs its npm packages)");
}

// A profile names the configuration live works on and brings its key output and pointer; a configuration
// (or a file that does not exist yet) is taken as it is.
std::optional<Profile> live_profile(const std::string& path) {
    std::error_code ec;
    if (path == "-" || !std::filesystem::is_regular_file(format::path_from_utf8(path), ec)) return std::nullopt;
    const std::string text = configuration_text(path);
    if (!is_profile(text)) return std::nullopt;
    const std::string configuration_path = profile_configuration_path(input_name(path), text);
    Profile profile = parse_profile(input_name(path), text, live_configuration_text(configuration_path));
    check_programs(profile);  // refused now, not when a program's window is first focused
    return profile;
}

}  // namespace

int run_live(const Options& options, std::ostream& out) {
#ifndef ORV_HAVE_LIVE
    (void)options;
    (void)out;
    (void)web_root;
    (void)live_profile;
    throw std::runtime_error("this orv was built without orv live (it needs Boost 1.74 or later)");
#else
    const std::optional<Profile> profile = live_profile(options.config);
    const std::string& keys_name = profile && profile->keys && !options.keys_given ? *profile->keys : options.keys;
    LiveSettings settings;
    settings.config_path = profile ? profile->configuration_path : options.config;
    settings.record_path = options.record;
    settings.record_append = options.append;
    settings.keys = keys_name == "none" ? "" : keys_name;
    WebServerSettings server_settings;
    server_settings.port = static_cast<unsigned short>(options.port);
    if (!options.video.empty()) {
        settings.video = true;
        settings.video_frames = video_frame_times(options.video);
        server_settings.files["/video"] = format::path_from_utf8(options.video);
    }
    // Lines may carry what a client sent (a Host header, a frame's text): never raw onto the terminal.
    const auto log = [](const std::string& line) { std::cerr << "orv live: " << printable(line) << std::endl; };
    // On Windows closing the console ends the server as SIGHUP does elsewhere; the process stays until
    // everything below has let its keys go.
    const HangUpGuard hang_up;
    // The key output and its performer outlive the host and the server, whose pages they serve; system
    // shortcuts are refused before anything that reaches the desktop is opened.
    const LineSink print = [&out](std::string_view line) { out << line << '\n' << std::flush; };
    const std::unique_ptr<KeyOutput> output =
        open_keys_for(keys_name, live_configuration_text(settings.config_path), options.allow_system_shortcuts, print);
    const PointerSettings* pointer_settings = profile && profile->pointer ? &*profile->pointer : nullptr;
    const std::unique_ptr<PointerOutput> pointer_output =
        pointer_settings != nullptr ? open_pointer_output(options.pointer, print) : nullptr;
    LiveHost host(settings);
    // After what the configuration and the recording refuse: those messages do not depend on the page.
    server_settings.root = web_root(options.web);
    LiveKeys keys(*output, host.configuration(), options.allow_system_shortcuts, log);
    // The pointer, when the profile has one that goes somewhere, stands in front of the keys.
    std::optional<LivePointer> pointer;
    if (pointer_output) pointer.emplace(keys, *pointer_settings, *pointer_output, log);
    if (pointer) {
        host.set_listener(&*pointer);
    } else {
        host.set_listener(&keys);
    }
    WebServer server(
        server_settings, [&host](SocketSend send) { return host.open(std::move(send)); }, log);
    server.every(std::chrono::milliseconds(500), [&host] {
        host.poll_configuration();
        host.report_refusals();
    });
    server.every(std::chrono::milliseconds(250), [&keys, &pointer] {
        if (pointer) {
            pointer->check_silence(std::chrono::steady_clock::now());
        } else {
            keys.check_silence(std::chrono::steady_clock::now());
        }
    });
    // A profile that lists programs follows the focused one: its configuration while it is focused, the
    // profile's own otherwise.
    const std::unique_ptr<FocusedWindow> focus = profile && !profile->programs.empty() ? open_focused_window() : nullptr;
    if (focus) {
        server.every(std::chrono::milliseconds(250), [&host, &profile, &focus] {
            const ProgramChoice choice = choose_program(*profile, focus->window_class());
            if (choice.configuration_path == host.config_path()) return;
            host.use_file(choice.configuration_path,
                          profile_message(profile->path, choice.program, choice.configuration_path, choice.why));
        });
    }
    out << "orv live: open " << server.address() << " in a browser (Ctrl+C stops)" << std::endl;
    server.run();  // until SIGINT, SIGTERM or SIGHUP (Windows: Ctrl+C, Ctrl+Break, closing the console)
    if (pointer) pointer->release_all();
    keys.release_all();
    host.set_listener(nullptr);
    out << "orv live: stopped after " << host.frames() << " frames, " << host.refused() << " refused" << std::endl;
    return 0;
#endif
}

CLI::App* add_live_command(CLI::App& app, Options& options) {
    CLI::App* command = app.add_subcommand(
        "live", "Serve a page that tracks the body with the camera (or a video), drives the library live and "
                "performs the inputs' keys.");
    command->add_option("CONFIG", options.config, "configuration or profile file (JSON, docs/profiles.md); the configuration is reloaded when it "
                                                         "changes; one that does not exist yet starts with no inputs and is only written when the page saves")->required();
    command->add_option("--port", options.port, "TCP port on 127.0.0.1 (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->type_name("N");
    CLI::Option* record_option =
        command->add_option("--record", options.record,
                            "write every frame received to this session file, which must not exist yet (see --append); "
                            "never the configuration file")
            ->type_name("SESSION.jsonl");
    command->add_flag("--append", options.append,
                      "with --record: continue an existing session file after its last frame instead of refusing it")
        ->needs(record_option);
    command->add_option("--video", options.video, "track this video file, every frame in order, instead of the camera")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    command->add_option("--web", options.web,
                        "serve the live page from this folder instead of the one installed with orv")
        ->type_name("DIR");
    add_key_options(*command, options);
    command
        ->add_option("--pointer", options.pointer,
                     "with a profile, move the pointer and press its buttons from the newest page's frames: x11 "
                     "(XTest), print (a JSON line per move, button down/up and scroll) or none")
        ->check(CLI::IsMember(pointer_output_names()))
        ->capture_default_str()
        ->type_name("BACKEND");
    return command;
}

}  // namespace orv::host
