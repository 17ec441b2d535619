// Every message between the live page and the server, both ways, built and read here and nowhere else
// on the server's side (web/protocol.js is the page's side). web/protocol/ holds one recorded example of
// each, which the tests of both sides check them against.
//
// Server to page, one JSON object each, told apart by "type":
//   "hello"   on connecting: the configuration (its inputs, or the library's refusal), what the page's
//             tracker must deliver, the video to track instead of the camera, the key output, and the
//             schema's ranges of what the studio tunes;
//   "config"  when the configuration changed (its file, or a change made from the page): the same, but for
//             the video and the keys; both say how many changes made in memory can be undone and redone;
//   "frame"   the answer to each frame taken: what the page draws and lists (per input its state, in the
//             engine's terms and in a person's words, and the regions it waits on with where their
//             landmarks are in the image), whether its frames press
//             keys and, for the page that drives a profile's pointer, the pointer's state; "error" holds the library's refusal while no configuration is in use (nothing is
//             recognised then, and every list is empty); "not_counted" names the input whose movement
//             was made while calibrating, which the library could not count (null for none);
//   "error"   a frame refused, with the reason and the count of refusals so far;
//   "recording" the studio's recording began ("recording"), ended with a new input ("added", its id and
//             the session file kept), or ended without one ("failed", with why).
//   "binding" an input's keys were set from the page ("bound", with the input and its keys as named in the
//             key table), or refused ("refused", with why);
//   "checks"  the check table: every kept recording replayed against every input, a row each
//             (check_table.hpp), sent on connecting and after each recording and save;
//   "profile" the profile switched configuration for the focused program: which profile, the program
//             (null for the profile's own configuration), the configuration file now in use, and why;
//   "save"    the configuration was saved ("saved"), a save was refused ("refused", with why), or the file
//             changed on disk while the page holds changes not saved ("changed");
//   "tune"    an input's field set from the page was taken ("applied") or refused ("refused", with the
//             library's message), naming the field (and its step and constraint) it was for;
//   "picture" the drawing `orv draw` makes of an input a recording just added: its id and the SVG.
// Page to server: one session line per frame (docs/session-format.md), or a command: an object with the
// one key "type", first: "record" (begin recording), "lookalike" (begin recording a movement that must
// fire nothing, kept as a look-alike), "stop" (end it and make the input or keep the look-alike), "save" (write
// the configuration file), "reload" (take the file as it is on disk, dropping what was not saved), or
// "bind" with the input's id and either the key pressed (the browser's "code" and the modifiers held) or
// the "text" to type: the input's keyboard actions become that one; "tune" with the input's id, the
// "field" and its "value" (and the "step", and the "constraint" of a cell): one value of the input set;
// "undo" and "redo" the last change of the configuration in memory (a tuned field, keys, a recorded input).
// Commands name no file: the server alone chooses the paths it writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/driver/driver.hpp"
#include "host/live/check_table.hpp"
#include "host/pointer/pointer.hpp"
#include "orv.h"

namespace orv::host {

// The configuration as the page is told of it: its file, and the configuration in use or, when there is
// none, the library's message.
struct ConfigurationState {
    std::string_view path;
    const Configuration* configuration = nullptr;  // null while the file is refused
    std::string_view error;                        // empty when the configuration is in use
    std::size_t undo = 0;                          // changes made in memory that can be undone
    std::size_t redo = 0;                          // and undone ones that can be made again
};

// What a page learns once, on connecting.
struct PageSetup {
    const std::vector<std::int64_t>* video_frames = nullptr;  // the video's frame times; null for the camera
    std::string_view keys;                                    // the key output's name; empty for none
};

std::string hello_message(const ConfigurationState& state, const PageSetup& setup);
std::string config_message(const ConfigurationState& state);
// The answer to a frame the driver took: from its report, with the server's time for it in microseconds;
// `pointer` is the pointer this page's frames drive, null for none.
std::string frame_answer(const FrameReport& report, const Driver& driver, std::int64_t server_us, bool keys = false,
                         const PointerState* pointer = nullptr);
// The answer to a frame taken while the configuration is refused: the library's message, nothing recognised.
std::string refused_frame_answer(const orv_packet& packet, std::string_view error, std::int64_t server_us, bool keys = false);
std::string error_message(std::string_view reason, std::size_t refused);

// The studio's recording, as the pages are told of it.
// "input" is empty for a look-alike kept ("added" with its session alone).
std::string recording_message(std::string_view state, std::string_view input, std::string_view session,
                              std::string_view message);

std::string save_message(std::string_view state, std::string_view message);

std::string binding_message(std::string_view state, std::string_view input, std::string_view keys,
                            std::string_view message);

// What an input's keyboard actions do, in the key table's names: "control+a", "text \"hi\"", one
// action after the other separated by ", "; empty for none.
std::string keyboard_label(const std::vector<KeyboardAction>& actions);

std::string checks_message(const std::vector<CheckRow>& rows);

enum class PageCommand { none, record, lookalike, stop, save, reload, bind, tune, undo, redo };

// A "bind" command: the key the person pressed in the input's field (KeyboardEvent.code, and the
// modifiers held), or the text typed into its text field.
struct KeyRequest {
    std::string input;
    std::string code;  // empty for text
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    std::string text;
    bool is_text = false;
};
// Throws SessionError for a message that is not a well-formed "bind" command.
KeyRequest read_key_request(std::string_view text);

// A "tune" command: one value of one input as the page sets it. The value is kept as the page sent it, in
// JSON, so that the library's own reading refuses it as it would in the file.
struct TuneRequest {
    std::string input;
    std::string field;  // one of tune_fields
    std::optional<std::size_t> step;        // for "hold_ms" and "cell"
    std::optional<std::size_t> constraint;  // for "cell"
    std::string value;                      // the value's JSON text
};
// The fields a tune command sets: the input's own and, with a step, the step's hold time and the cell of
// one of its constraints.
inline constexpr std::array<std::string_view, 6> tune_fields{"max_duration_ms", "cooldown_ms", "mirror", "action_mode",
                                                             "hold_ms", "cell"};
// Throws SessionError for a message that is not a well-formed "tune" command (a value of the wrong kind
// for its field, a step or constraint missing or given where it means nothing, any other key).
TuneRequest read_tune_request(std::string_view text);
std::string tune_message(std::string_view state, const TuneRequest& request, std::string_view message);

// `orv draw`'s picture of one input, an SVG document.
std::string picture_message(std::string_view input, std::string_view svg);

// The profile's configuration for the focused program; `program` empty for the profile's own.
std::string profile_message(std::string_view profile, std::string_view program, std::string_view configuration,
                            std::string_view why);

// The command a page's message is, or none when it is a frame (its first key is not "type"); throws
// SessionError for a command that is not one of the known ones.
PageCommand read_page_command(std::string_view text);

// A page's frame; throws SessionError with the reason (session.hpp).
// fused, when given, receives the points the page placed from the hand tracker (session.hpp FusedPoint).
orv_packet read_page_frame(std::string_view text, const orv_packet* previous, std::uint32_t* fused = nullptr);

}  // namespace orv::host
