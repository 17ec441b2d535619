#include "host/keys/keyboard_performer.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "input/keyboard.hpp"

namespace orv::host {
namespace {

// A repeat input behind by more presses than this (a long gap between frames) skips the rest.
constexpr int max_repeats_per_frame = 16;

std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

void refuse_system_shortcuts(const Configuration& configuration) {
    for (const Motion& input : configuration.inputs) {
        for (const KeyboardAction& action : input.keyboard) {
            if (!system_keyboard_action(action)) continue;
            std::string keys;
            for (const std::int32_t code : action.keys) {
                const KeyInfo* info = key_info(code);
                if (!keys.empty()) keys += '+';
                keys += info != nullptr ? info->name : std::to_string(code);
            }
            throw std::runtime_error("input \"" + input.id + "\" has the system shortcut " + keys +
                                     "; refusing to perform it without --allow-system-shortcuts");
        }
    }
}

std::unique_ptr<KeyOutput> open_keys_for(std::string_view name, std::string_view config_text,
                                         bool allow_system_shortcuts, LineSink print_lines) {
    if (key_output_reaches_desktop(name) && !allow_system_shortcuts) {
        std::optional<Configuration> configuration;
        try {
            configuration = parse_configuration(config_text);
        } catch (const std::exception&) {  // the caller reports an invalid configuration with its path
        }
        if (configuration) refuse_system_shortcuts(*configuration);
    }
    return open_key_output(name, std::move(print_lines));
}

KeyboardPerformer::KeyboardPerformer(const Configuration& configuration, KeyOutput& output,
                                     bool allow_system_shortcuts)
    : output_(output), allow_system_shortcuts_(allow_system_shortcuts) {
    prepare(configuration);
}

KeyboardPerformer::~KeyboardPerformer() { release_all(last_t_ms_); }

void KeyboardPerformer::prepare(const Configuration& configuration) {
    if (output_.reaches_desktop() && !allow_system_shortcuts_) refuse_system_shortcuts(configuration);
    std::vector<Input> inputs;
    std::vector<std::string> skipped;
    std::array<bool, 256> reported{};
    for (const Motion& motion : configuration.inputs) {
        Input input;
        input.id_json = quoted(motion.id);
        input.mode = motion.action_mode;
        input.interval_ms = std::max<std::int64_t>(1, motion.repeat_interval_ms);
        for (const KeyboardAction& source : motion.keyboard) {
            Action action;
            if (source.type == KeyboardActionType::text) {
                action.is_text = true;
                action.text.utf8 = source.text;
                action.text.units = keyboard_text(source.text);
                action.text.json = quoted(source.text);
                const std::u16string& units = action.text.units;
                bool all_typed = true;
                for (std::size_t i = 0; i < units.size(); ++i) {
                    char32_t c = units[i];
                    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
                    }
                    all_typed = all_typed && output_.types(c);
                }
                if (!all_typed) {
                    skipped.push_back("input " + input.id_json + ": text " + action.text.json + " has characters " +
                                      output_.name() + " cannot type; they are skipped");
                }
            } else {
                for (const std::int32_t code : source.keys) {
                    const KeyInfo* info = key_info(code);
                    if (info == nullptr) continue;  // validation refuses unsupported codes already
                    if (output_.sends(*info)) {
                        action.keys.push_back(info);
                    } else if (!reported[static_cast<std::size_t>(code)]) {
                        reported[static_cast<std::size_t>(code)] = true;
                        skipped.push_back(std::string("key \"") + info->name + "\" (" + std::to_string(code) +
                                          ") has no counterpart on " + output_.name() + "; it is skipped");
                    }
                }
            }
            input.actions.push_back(std::move(action));
        }
        inputs.push_back(std::move(input));
    }
    event_scratch_.clear();
    event_scratch_.reserve(2 * inputs.size());
    active_scratch_ = std::make_unique<bool[]>(inputs.size());
    inputs_ = std::move(inputs);
    skipped_ = std::move(skipped);
}

void KeyboardPerformer::reload(const Configuration& configuration) {
    release_all(last_t_ms_);
    prepare(configuration);
}

std::size_t KeyboardPerformer::keys_down() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(down_count_.begin(), down_count_.end(), [](std::uint16_t n) { return n != 0; }));
}

void KeyboardPerformer::down(const Input& input, const KeyInfo& key, std::int64_t t_ms) noexcept {
    std::uint16_t& count = down_count_[static_cast<std::size_t>(key.code)];
    if (count++ == 0) output_.key({t_ms, input.id_json}, key, true);
}

void KeyboardPerformer::up(const Input& input, const KeyInfo& key, std::int64_t t_ms) noexcept {
    std::uint16_t& count = down_count_[static_cast<std::size_t>(key.code)];
    if (count == 0) return;
    if (--count == 0) output_.key({t_ms, input.id_json}, key, false);
}

void KeyboardPerformer::press(const Input& input, const Action& action, std::int64_t t_ms) noexcept {
    if (action.is_text) {
        output_.text({t_ms, input.id_json}, action.text);
        return;
    }
    for (const KeyInfo* key : action.keys) down(input, *key, t_ms);
    for (auto it = action.keys.rbegin(); it != action.keys.rend(); ++it) up(input, **it, t_ms);
}

void KeyboardPerformer::single_press(const Input& input, std::size_t count, std::int64_t t_ms) noexcept {
    for (std::size_t a = 0; a < count && a < input.actions.size(); ++a) press(input, input.actions[a], t_ms);
}

void KeyboardPerformer::let_go(Input& input, std::int64_t t_ms) noexcept {
    if (!input.holding) return;
    input.holding = false;
    const std::vector<const KeyInfo*>& keys = input.actions.back().keys;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) up(input, **it, t_ms);
}

void KeyboardPerformer::perform(const KeyFrame& frame) noexcept {
    const std::int64_t t = frame.t_ms;
    last_t_ms_ = t;
    const auto is_active = [&](std::size_t i) { return frame.tracked && i < frame.active.size() && frame.active[i]; };

    // Held keys of inputs that stopped being active come up before anything new goes down.
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (is_active(i)) continue;
        let_go(inputs_[i], t);
        inputs_[i].repeating = false;
    }

    for (const std::size_t i : frame.events) {
        if (i >= inputs_.size()) continue;
        Input& input = inputs_[i];
        switch (input.mode) {
            case ActionMode::hold:
                if (input.actions.empty()) break;
                single_press(input, input.actions.size() - 1, t);
                if (!input.holding) {
                    input.holding = true;
                    for (const KeyInfo* key : input.actions.back().keys) down(input, *key, t);
                }
                break;
            case ActionMode::repeat:
                single_press(input, input.actions.size(), t);
                input.repeating = true;
                input.next_due_ms = t + input.interval_ms;
                break;
            case ActionMode::single_press:
            default:
                single_press(input, input.actions.size(), t);
                break;
        }
    }

    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        Input& input = inputs_[i];
        if (!is_active(i)) {  // fired in this frame without holding its end pose: a tap
            let_go(input, t);
            input.repeating = false;
            continue;
        }
        if (!input.repeating) continue;
        for (int n = 0; n < max_repeats_per_frame && t >= input.next_due_ms; ++n) {
            single_press(input, input.actions.size(), t);
            input.next_due_ms += input.interval_ms;
        }
        if (t >= input.next_due_ms) input.next_due_ms = t + input.interval_ms;
    }
}

void KeyboardPerformer::perform(const FrameReport& report, std::int64_t t_ms) noexcept {
    event_scratch_.clear();
    for (const DriverEvent& event : report.events) {
        if (event_scratch_.size() < event_scratch_.capacity()) event_scratch_.push_back(event.input);
    }
    const std::size_t n = std::min(inputs_.size(), report.inputs.size());
    for (std::size_t i = 0; i < n; ++i) active_scratch_[i] = report.inputs[i].active;
    perform(KeyFrame{t_ms, event_scratch_, std::span<const bool>(active_scratch_.get(), n), report.tracked});
}

void KeyboardPerformer::release_all(std::int64_t t_ms) noexcept {
    for (Input& input : inputs_) {
        let_go(input, t_ms);
        input.repeating = false;
    }
    // Nothing should be left; if something is, it comes up too.
    for (std::size_t code = 0; code < down_count_.size(); ++code) {
        if (down_count_[code] == 0) continue;
        down_count_[code] = 0;
        if (const KeyInfo* key = key_info(static_cast<std::int32_t>(code))) output_.key({t_ms, "null"}, *key, false);
    }
}

}  // namespace orv::host
