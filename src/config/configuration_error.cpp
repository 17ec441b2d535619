/*
 * Renders a stack of keys and list indices as readable path text, and copies text views into owned
 * strings.
 */
#include "config/configuration_error.hpp"

namespace orv {

std::string DocumentPath::text() const {
    std::string out;
    for (std::size_t i = 0; i < size_; ++i) {
        const Entry& entry = entries_[i];
        if (entry.is_index) {
            out += '[';
            out += std::to_string(entry.position);
            out += ']';
        } else {
            // Indices get no dot, so inputs, 0, steps becomes inputs[0].steps.
            if (!out.empty()) out += '.';
            out += entry.name;
        }
    }
    return out;
}

std::vector<std::string> allowed_texts(std::span<const std::string_view> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
}

}  // namespace orv
