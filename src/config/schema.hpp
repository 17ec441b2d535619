// The configuration document's schema in one place: record keys, list lengths, integer defaults and
// ranges, and the texts of each enumeration. The readers, the writers, the refusal hints and the tools
// that name or draw a configuration all read it, so that a rule changed here changes everywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "engine/geometry.hpp"

namespace orv::schema {

// ---- enumeration texts, in the order of their stored values ----

inline constexpr std::array<std::string_view, 2> hand_texts{"left", "right"};
inline constexpr std::array<std::string_view, 6> gesture_texts{"none", "thumb", "v", "ok", "open_palm", "fist"};
inline constexpr std::array<std::string_view, 3> step_mode_texts{"visited", "simultaneous", "ordered"};
inline constexpr std::array<std::string_view, 2> space_texts{"body", "calibrated"};
inline constexpr std::array<std::string_view, 3> action_mode_texts{"single_press", "hold", "repeat"};
inline constexpr std::array<std::string_view, 2> priority_texts{"high", "low"};
inline constexpr std::array<std::string_view, 4> constraint_type_texts{"required", "forbidden", "trigger",
                                                                       "interaction"};
inline constexpr std::array<std::string_view, 2> pose_texts{"extended", "closed"};
inline constexpr std::array<std::string_view, 5> finger_texts{"thumb", "index", "middle", "ring", "pinky"};
// The gesture controls, in the order of their keys in "controls" and of their bits in a report.
inline constexpr std::array<std::string_view, 3> control_names{"restart", "recalibrate", "record_toggle"};

// The text of a stored value; a value outside the enumeration gives `otherwise`.
template <typename Enumeration, std::size_t count>
constexpr std::string_view text_of(const std::array<std::string_view, count>& texts, Enumeration value,
                                   std::string_view otherwise = {}) {
    const auto position = static_cast<std::size_t>(value);
    return position < count ? texts[position] : otherwise;
}

// The stored value whose text is `text`; false (and `out` untouched) when there is none.
template <typename Enumeration, std::size_t count>
constexpr bool value_of(const std::array<std::string_view, count>& texts, std::string_view text,
                        Enumeration& out) {
    for (std::size_t position = 0; position < count; ++position) {
        if (texts[position] == text) {
            out = static_cast<Enumeration>(position);
            return true;
        }
    }
    return false;
}

// ---- record keys, in reading order ----

inline constexpr std::array<std::string_view, 4> document_keys{"schema_version", "tracking", "controls", "inputs"};
inline constexpr std::array<std::string_view, 1> tracking_keys{"hands"};
inline constexpr std::array<std::string_view, 5> controls_keys{"restart", "recalibrate", "record_toggle",
                                                               "validation_ms", "post_gesture_delay_ms"};
inline constexpr std::array<std::string_view, 2> binding_keys{"gesture", "hand"};
inline constexpr std::array<std::string_view, 14> input_keys{
    "id", "name", "action", "keyboard", "mirror", "action_mode", "repeat_interval_ms", "space",
    "max_duration_ms", "cooldown_ms", "constraints", "fingers", "steps", "recordings"};
inline constexpr std::array<std::string_view, 2> keyboard_action_keys{"keys", "text"};
inline constexpr std::array<std::string_view, 9> constraint_keys{
    "id", "landmark", "cell", "type", "priority", "tolerance_for", "order", "fingers", "interaction"};
inline constexpr std::array<std::string_view, 3> interaction_keys{"hand", "gesture", "hold_ms"};
inline constexpr std::array<std::string_view, 5> finger_keys{"hand", "finger", "pose", "stable_ms", "grace_ms"};
inline constexpr std::array<std::string_view, 5> step_keys{"id", "mode", "hold_ms", "constraints", "fingers"};
inline constexpr std::array<std::string_view, 2> recording_keys{"landmark", "points"};

// The position of `key` among a record's keys (a key that is not there does not compile where a constant
// is needed).
template <std::size_t count>
constexpr int position_of(const std::array<std::string_view, count>& keys, std::string_view key) {
    for (std::size_t position = 0; position < count; ++position) {
        if (keys[position] == key) return static_cast<int>(position);
    }
    throw "no such key";
}

// The keys a record must have, as bits of their positions.
template <std::size_t count>
constexpr std::uint32_t required_bits(const std::array<std::string_view, count>& keys,
                                      std::initializer_list<std::string_view> required) {
    std::uint32_t bits = 0;
    for (const std::string_view key : required) bits |= 1u << position_of(keys, key);
    return bits;
}

// ---- integers ----

// An integer member: the record key it stands under in a place ("fingers" in
// "inputs[0].fingers[1].stable_ms"), its key, the value an absent member reads as, and its range.
struct IntegerField {
    std::string_view holder;
    std::string_view key;
    std::int32_t fallback;
    std::int32_t minimum;
    std::int32_t maximum;

    constexpr bool admits(std::int64_t value) const { return value >= minimum && value <= maximum; }
};

inline constexpr IntegerField schema_version{"", "schema_version", 2, 2, 2};
inline constexpr IntegerField validation_ms{"controls", "validation_ms", 250, 100, 1000};
inline constexpr IntegerField post_gesture_delay_ms{"controls", "post_gesture_delay_ms", 1000, 1000, 1000};
inline constexpr IntegerField repeat_interval_ms{"inputs", "repeat_interval_ms", 200, 20, 60000};
inline constexpr IntegerField max_duration_ms{"inputs", "max_duration_ms", 0, 0, 10000};
inline constexpr IntegerField cooldown_ms{"inputs", "cooldown_ms", 0, 0, 10000};
inline constexpr IntegerField step_hold_ms{"steps", "hold_ms", 0, 0, 1000};
inline constexpr IntegerField constraint_order{"constraints", "order", 0, 0, 1024};  // 0: no order group
inline constexpr IntegerField interaction_hold_ms{"interaction", "hold_ms", 0, 0, 60000};
inline constexpr IntegerField stable_ms{"fingers", "stable_ms", 100, 50, 500};
inline constexpr IntegerField grace_ms{"fingers", "grace_ms", 150, 0, 300};
inline constexpr IntegerField key_code{"keyboard", "keys", 0, 1, 255};
// A cell is [x, y] or [x, y, width, height]: the first two elements are its place, the others its size.
inline constexpr IntegerField cell_place{"constraints", "cell", 0, -9, 17};
inline constexpr IntegerField cell_size{"constraints", "cell", 1, 1, 27};

inline constexpr std::array<const IntegerField*, 14> integer_fields{
    &schema_version, &validation_ms, &post_gesture_delay_ms, &repeat_interval_ms, &max_duration_ms,
    &cooldown_ms,    &step_hold_ms,  &constraint_order,      &interaction_hold_ms, &stable_ms,
    &grace_ms,       &key_code,      &cell_place,            &cell_size};

// ---- lists: the most elements each may hold ----

inline constexpr std::size_t max_inputs = 64;
inline constexpr std::size_t max_keyboard_actions = 256;
inline constexpr std::size_t max_keys = 255;
inline constexpr std::size_t max_constraints = 1024;
inline constexpr std::size_t max_fingers = 10;
inline constexpr std::size_t max_steps = 64;
inline constexpr std::size_t max_recordings = 34;
inline constexpr std::size_t max_points = 2048;

// ---- the grid ----

// The cell a mirrored input watches: the grid flipped about its middle column (columns 0 to 8).
constexpr Cell mirrored_cell(const Cell& cell) {
    return Cell{9 - cell.x - cell.width, cell.y, cell.width, cell.height};
}

}  // namespace orv::schema
