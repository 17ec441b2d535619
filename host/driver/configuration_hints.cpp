#include "host/driver/configuration_hints.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "config/configuration_error.hpp"
#include "config/schema.hpp"
#include "host/keys/key_check.hpp"
#include "host/keys/key_map.hpp"

namespace orv::host {
namespace {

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

std::string range_text(const schema::IntegerField& field) {
    if (field.minimum == field.maximum) return std::to_string(field.minimum);
    return std::to_string(field.minimum) + " to " + std::to_string(field.maximum);
}

// The schema's integer field at the place: the field of that key under the place's holder (the key before
// it), else the first of that key.
const schema::IntegerField* integer_field(const std::vector<Part>& parts) {
    std::string_view key;
    std::string_view holder;
    for (const Part& part : parts) {
        if (part.index >= 0) continue;
        holder = key;
        key = part.key;
    }
    if (key == schema::cell_place.key && !parts.empty()) {
        return parts.back().index >= 2 ? &schema::cell_size : &schema::cell_place;
    }
    const schema::IntegerField* found = nullptr;
    for (const schema::IntegerField* field : schema::integer_fields) {
        if (field->key != key) continue;
        if (field->holder == holder) return field;
        if (found == nullptr) found = field;
    }
    return found;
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
        if (field == schema::key_code.key && value != nullptr && value->is_string()) {
            // A key written by name: say its code.
            const std::string name = value->get<std::string>();
            for (const KeyInfo& key : key_map()) {
                if (name == key.name) return " (\"" + name + "\" is key " + std::to_string(key.code) + "; `orv keys` lists them)";
            }
            return " (keys are codes " + range_text(schema::key_code) + "; `orv keys` lists them by name)";
        }
        const schema::IntegerField* integer = integer_field(parts);
        return integer == nullptr ? "" : " (allowed: " + range_text(*integer) + ")";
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
