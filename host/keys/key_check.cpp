#include "host/keys/key_check.hpp"

#include "host/keys/key_map.hpp"

namespace orv::host {
namespace {

// Where a key cannot be pressed: "no X key", "no uinput key", both, or nothing.
std::string missing_back_ends(const KeyInfo& key) {
    if (key.keysym == 0 && key.evdev == 0) return "no X key and no uinput key";
    if (key.keysym == 0) return "no X key";
    if (key.evdev == 0) return "no uinput key";
    return "";
}

}  // namespace

std::string key_label(std::int32_t code) {
    const KeyInfo* key = key_info(code);
    if (key == nullptr) return "key " + std::to_string(code);
    return std::string(key->name) + " (" + std::to_string(code) + ")";
}

std::vector<std::string> key_warnings(const Configuration& configuration) {
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < configuration.inputs.size(); ++i) {
        const Motion& motion = configuration.inputs[i];
        for (std::size_t a = 0; a < motion.keyboard.size(); ++a) {
            const KeyboardAction& action = motion.keyboard[a];
            if (action.type != KeyboardActionType::shortcut) continue;
            for (std::size_t k = 0; k < action.keys.size(); ++k) {
                const std::int32_t code = action.keys[k];
                const std::string place = "inputs[" + std::to_string(i) + "].keyboard[" + std::to_string(a) +
                                          "].keys[" + std::to_string(k) + "]";
                const KeyInfo* key = key_info(code);
                std::string what = key != nullptr ? std::string(key->name) : "no key of the table";
                // Key codes of letters are the upper-case characters; a lower-case character's code names
                // another key (keypad, function keys).
                if (code >= 'a' && code <= 'z') {
                    const char upper = static_cast<char>(code - 'a' + 'A');
                    warnings.push_back(place + ": key " + std::to_string(code) + " is " + what + "; the letter " +
                                       std::string(1, upper) + " is " + std::to_string(static_cast<int>(upper)));
                    continue;
                }
                if (key == nullptr) {
                    warnings.push_back(place + ": key " + std::to_string(code) +
                                       " is no key that the x11 or uinput keys can press");
                    continue;
                }
                const std::string missing = missing_back_ends(*key);
                if (!missing.empty()) {
                    warnings.push_back(place + ": key " + std::to_string(code) + " (" + key->name + ") has " + missing +
                                       " on this platform");
                }
            }
        }
    }
    return warnings;
}

std::vector<std::string> key_list() {
    std::vector<std::string> lines;
    for (const KeyInfo& key : key_map()) {
        std::string line = std::to_string(key.code) + " " + key.name;
        const std::string missing = missing_back_ends(key);
        if (!missing.empty()) line += " (" + missing + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace orv::host
