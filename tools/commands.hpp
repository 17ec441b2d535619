// The orv subcommands, one file each: add_<name>_command registers the subcommand, its options and their
// help on the application; run_<name> runs it once parsed. Each run returns the process exit status and
// throws std::exception with a one-line message for anything that stops it; nothing is written to `out`
// unless the whole run succeeds.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace orv::host {

struct Options {
    std::string config;
    std::string session;
    std::string script;
    std::string output;
    bool quiet = false;
    std::int64_t lead_in_ms = 0;
    std::vector<std::string> landmarks;
    std::string id;
    // record: generalising the recording and checking it
    int tolerance = 0;
    bool raw = false;  // the recorder's exact steps instead of key poses as regions
    bool merge = false;
    int keep = 0;
    bool timing = false;
    bool strict = false;  // replay: frames the library ignored fail the run; record: so does a recording that does not fire
    std::string key;      // record: the key the recorded input presses, by its name in the key table
    // orv draw, orv replay --timeline
    std::string input;
    std::string timeline;
    // orv live
    int port = 0;
    std::string record;
    bool append = false;  // continue an existing recording instead of refusing it
    std::string video;
    // Keyboard output (replay, live): back end, system shortcut permission, pacing.
    std::string keys = "print";
    bool allow_system_shortcuts = false;
    bool realtime = false;
    bool explain = false;  // replay: every change of an input's state and of tracking, with the reason
};

CLI::App* add_check_command(CLI::App& app, Options& options);
CLI::App* add_keys_command(CLI::App& app, Options& options);
CLI::App* add_fmt_command(CLI::App& app, Options& options);
CLI::App* add_replay_command(CLI::App& app, Options& options);
CLI::App* add_synth_command(CLI::App& app, Options& options);
CLI::App* add_record_command(CLI::App& app, Options& options);
CLI::App* add_draw_command(CLI::App& app, Options& options);
CLI::App* add_live_command(CLI::App& app, Options& options);
// --keys and --allow-system-shortcuts, the same for every command that performs keys.
void add_key_options(CLI::App& command, Options& options);

int run_check(const Options& options, std::ostream& out);
// Every key code with its name.
int run_keys(const Options& options, std::ostream& out);
int run_fmt(const Options& options, std::ostream& out);
int run_replay(const Options& options, std::ostream& out);
int run_synth(const Options& options, std::ostream& out);
int run_record(const Options& options, std::ostream& out);
int run_draw(const Options& options, std::ostream& out);
int run_live(const Options& options, std::ostream& out);

}  // namespace orv::host
