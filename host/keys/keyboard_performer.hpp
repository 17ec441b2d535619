// Performs each input's keyboard actions as its action mode says, frame by frame, on a key output.
//
//   single press  on each event: every action in order; a shortcut's keys go down in order and come up in
//                 reverse order, a text is typed.
//   hold          on an event: every action but the last once, as a single press; then the last action (a
//                 shortcut) goes down and stays down while the input is active. Its keys come up in the
//                 first frame the input is not active, when tracking is lost, on release_all() (shutdown,
//                 configuration reload) and when the performer is destroyed.
//   repeat        on an event: a single press, then another one every repeat_interval_ms while the input
//                 stays active, on the frames' clock: with the event at t0 and the input last active at t,
//                 1 + floor((t - t0) / interval) presses.
//
// A key that is already down (held by a hold input, or pressed twice at once) is not sent down again, and
// comes up only when its last holder lets go. Nothing is allocated per frame and nothing is thrown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "host/driver/driver.hpp"
#include "host/keys/key_output.hpp"

namespace orv::host {

// What the host saw in one frame.
struct KeyFrame {
    std::int64_t t_ms = 0;
    std::span<const std::size_t> events;  // the input index of each event, in event order
    std::span<const bool> active;         // per input: active after this frame
    bool tracked = true;                  // false when the frame lost tracking
};

// Names the inputs whose shortcuts the operating system reserves; throws std::runtime_error naming the
// first such input.
void refuse_system_shortcuts(const Configuration& configuration);

// Opens the `--keys` back end `name` for performing the configuration `config_text`. When the back end
// reaches the desktop and system shortcuts are not allowed, a configuration with one is refused
// (std::runtime_error naming the input) before anything is opened; a configuration that cannot be read is
// left to the caller to report. `print_lines` receives the print back end's lines.
std::unique_ptr<KeyOutput> open_keys_for(std::string_view name, std::string_view config_text,
                                         bool allow_system_shortcuts, LineSink print_lines);

class KeyboardPerformer {
public:
    // Refuses (std::runtime_error, naming the input) a configuration with a system shortcut when the
    // output reaches the desktop and allow_system_shortcuts is false.
    KeyboardPerformer(const Configuration& configuration, KeyOutput& output, bool allow_system_shortcuts = false);
    ~KeyboardPerformer();
    KeyboardPerformer(const KeyboardPerformer&) = delete;
    KeyboardPerformer& operator=(const KeyboardPerformer&) = delete;

    // One line per key or character this output cannot send, for the configuration in use; such keys and
    // characters are skipped.
    const std::vector<std::string>& skipped() const noexcept { return skipped_; }

    // Once per frame, after the tracker's update.
    void perform(const KeyFrame& frame) noexcept;
    // The same from the host driver's report of the frame, at the report's time or at t_ms.
    void perform(const FrameReport& report) noexcept { perform(report, report.t_ms); }
    void perform(const FrameReport& report, std::int64_t t_ms) noexcept;
    // Lets every held key go (shutdown, signals, configuration reload); t_ms labels the releases.
    void release_all(std::int64_t t_ms) noexcept;
    // Releases everything, then performs the new configuration (same checks as the constructor).
    void reload(const Configuration& configuration);

    // Keys currently down, for tests.
    std::size_t keys_down() const noexcept;

private:
    struct Action {
        bool is_text = false;
        std::vector<const KeyInfo*> keys;  // the keys this output sends, in shortcut order
        PreparedText text;
    };
    struct Input {
        std::string id_json;
        ActionMode mode = ActionMode::single_press;
        std::int64_t interval_ms = 200;
        std::vector<Action> actions;
        bool holding = false;
        bool repeating = false;
        std::int64_t next_due_ms = 0;
    };

    void prepare(const Configuration& configuration);
    void press(const Input& input, const Action& action, std::int64_t t_ms) noexcept;
    void single_press(const Input& input, std::size_t count, std::int64_t t_ms) noexcept;
    void down(const Input& input, const KeyInfo& key, std::int64_t t_ms) noexcept;
    void up(const Input& input, const KeyInfo& key, std::int64_t t_ms) noexcept;
    void let_go(Input& input, std::int64_t t_ms) noexcept;

    KeyOutput& output_;
    bool allow_system_shortcuts_ = false;
    std::vector<Input> inputs_;
    std::vector<std::string> skipped_;
    std::array<std::uint16_t, 256> down_count_{};
    std::vector<std::size_t> event_scratch_;     // reserved for every input firing on both sides
    std::unique_ptr<bool[]> active_scratch_;    // one per input
    std::int64_t last_t_ms_ = 0;
};

}  // namespace orv::host
