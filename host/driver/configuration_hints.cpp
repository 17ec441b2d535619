#include "host/driver/configuration_hints.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "config/configuration_error.hpp"
#include "host/keys/key_check.hpp"
#include "host/keys/key_map.hpp"

namespace orv::host {
namespace {

struct Range {
    std::string_view field;  // the last key of the place, list indices left out
    std::string_view inside; // only where the place contains this too (empty: anywhere)
    std::int32_t minimum;
    std::int32_t maximum;
};

// The integer fields of the configuration document and their ranges (docs/configuration.md); the first
// matching row wins.
constexpr std::array<Range, 12> ranges{{
    {"hold_ms", "interaction", 0, 60000},
    {"hold_ms", "", 0, 1000},
    {"stable_ms", "", 50, 500},
    {"grace_ms", "", 0, 300},
    {"order", "", 0, 1024},
    {"keys", "", 1, 255},
    {"repeat_interval_ms", "", 20, 60000},
    {"max_duration_ms", "", 0, 10000},
    {"cooldown_ms", "", 0, 10000},
    {"validation_ms", "", 100, 1000},
    {"post_gesture_delay_ms", "", 1000, 1000},
    {"schema_version", "", 2, 2},
}};

// The place's keys and indices: "inputs[0].keyboard[1].keys[2]" -> inputs 0 keyboard 1 keys 2.
struct Part {
    std::string key;
    long index = -1;
};

std::vector<Part> parts_of(std::string_view path) {
    std::vector<Part> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '.') {
            ++at;
        } else if (path[at] == '[') {
            const std::size_t close = path.find(']', at);
            if (close == std::string_view::npos) break;
            parts.push_back({"", std::stol(std::string(path.substr(at + 1, close - at - 1)))});
            at = close + 1;
        } else {
            const std::size_t end = std::min(path.find_first_of(".[", at), path.size());
            parts.push_back({std::string(path.substr(at, end - at)), -1});
            at = end;
        }
    }
    return parts;
}

const nlohmann::json* value_at(const nlohmann::json& document, const std::vector<Part>& parts) {
    const nlohmann::json* value = &document;
    for (const Part& part : parts) {
        if (part.index >= 0) {
            if (!value->is_array() || static_cast<std::size_t>(part.index) >= value->size()) return nullptr;
            value = &(*value)[static_cast<std::size_t>(part.index)];
        } else {
            if (!value->is_object() || !value->contains(part.key)) return nullptr;
            value = &(*value)[part.key];
        }
    }
    return value;
}

std::string range_text(const Range& range) {
    if (range.minimum == range.maximum) return std::to_string(range.minimum);
    return std::to_string(range.minimum) + " to " + std::to_string(range.maximum);
}

}  // namespace

std::string configuration_hint(const std::string& text, const std::string& message) {
    std::string path;
    try {
        (void)parse_configuration(text);
        return "";
    } catch (const ConfigurationError& e) {
        if (e.message() != message) return "";
        path = e.path();
    } catch (const std::exception&) {
        return "";
    }
    const std::vector<Part> parts = parts_of(path);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const std::exception&) {
        return "";
    }

    if (message == "Expected a bounded integer" || message == "Integer out of range") {
        std::string field;
        for (const Part& part : parts) {
            if (part.index < 0) field = part.key;
        }
        const nlohmann::json* value = value_at(document, parts);
        if (field == "keys" && value != nullptr && value->is_string()) {
            // A key written by name: say its code.
            const std::string name = value->get<std::string>();
            for (const KeyInfo& key : key_map()) {
                if (name == key.name) return " (\"" + name + "\" is key " + std::to_string(key.code) + "; `orv keys` lists them)";
            }
            return " (keys are codes 1 to 255; `orv keys` lists them by name)";
        }
        if (field == "cell" && !parts.empty()) {
            return parts.back().index >= 2 ? " (allowed: 1 to 27)" : " (allowed: -9 to 17)";
        }
        for (const Range& range : ranges) {
            if (range.field != field || (!range.inside.empty() && path.find(range.inside) == std::string::npos)) continue;
            return " (allowed: " + range_text(range) + ")";
        }
        return "";
    }
    if (message.find("Duplicate/invalid shortcut key") != std::string::npos) {
        // The place is the input's keyboard list: find the first key given twice in one shortcut, or not in
        // the table.
        const nlohmann::json* list = value_at(document, parts);
        if (list == nullptr || !list->is_array()) return "";
        for (const nlohmann::json& action : *list) {
            if (!action.is_object() || !action.contains("keys") || !action["keys"].is_array()) continue;
            std::vector<std::int32_t> seen;
            for (const nlohmann::json& key : action["keys"]) {
                if (!key.is_number_integer()) continue;
                const auto code = key.get<std::int32_t>();
                if (key_info(code) == nullptr) {
                    return " (" + key_label(code) + " is not a supported key; `orv keys` lists them)";
                }
                if (std::find(seen.begin(), seen.end(), code) != seen.end()) {
                    return " (" + key_label(code) + " is given twice)";
                }
                seen.push_back(code);
            }
        }
    }
    return "";
}

}  // namespace orv::host
