#include "host/driver/tracker.hpp"

#include <stdexcept>
#include <string_view>
#include <vector>

#include "config/configuration.hpp"
#include "config/configuration_error.hpp"
#include "host/driver/configuration_hints.hpp"
#include "host/session/input_file.hpp"
#include "host/session/json_text.hpp"

namespace orv::host {

std::string configuration_failure(const std::string& path, const std::string& text, const std::string& message) {
    std::string out = path + ": ";
    try {
        (void)parse_configuration(text);
    } catch (const ConfigurationError& e) {
        // Only when the library's own reading refuses the text for the same reason.
        if (e.message() == message) {
            if (!e.path().empty()) out += e.path() + ": ";
            out += json_reason(message);
            if (!e.allowed().empty()) {
                out += " (allowed:";
                for (std::size_t i = 0; i < e.allowed().size(); ++i) out += (i == 0 ? " " : ", ") + e.allowed()[i];
                out += ")";
            }
            // What mends it: the range of an integer, the key concerned.
            return out + configuration_hint(text, message);
        }
    } catch (const std::exception&) {
    }
    // Text the JSON library refused, for whatever reason (a syntax error, a number beyond the range of a
    // double): where in the file, as the library says it for syntax errors.
    if (const auto failure = json_failure(text); failure && failure->reason == json_reason(message)) {
        return out + "line " + std::to_string(failure->line) + ", column " + std::to_string(failure->column) + ": " +
               failure->reason;
    }
    return out + json_reason(message) + configuration_hint(text, message);
}

std::string configuration_text(const std::string& path) {
    InputFile file(path, "configuration");
    std::string text = file.read(configuration_read_bytes);
    if (text.size() == configuration_read_bytes) {
        // Longer than the library accepts: its own refusal says so, whatever the bytes were.
        text.assign(configuration_read_bytes, ' ');
        const TrackerHandle refused(orv_create(text.c_str()));
        throw std::runtime_error(file.name() + ": " + orv_last_error());
    }
    if (text.find('\0') != std::string::npos) {
        throw std::runtime_error(file.name() + ": configuration contains a zero byte");
    }
    return text;
}

TrackerHandle create_tracker(const std::string& path, const std::string& text) {
    TrackerHandle tracker(orv_create(text.c_str()));
    if (!tracker) throw std::runtime_error(configuration_failure(input_name(path), text, orv_last_error()));
    return tracker;
}

std::string export_configuration(const orv_tracker* tracker) {
    const std::size_t size = orv_export(tracker, nullptr, 0);
    if (size == 0) throw std::runtime_error(std::string("cannot export the configuration: ") + orv_last_error());
    std::vector<char> buffer(size);
    if (orv_export(tracker, buffer.data(), buffer.size()) != size) {
        throw std::runtime_error(std::string("cannot export the configuration: ") + orv_last_error());
    }
    return std::string(buffer.data(), size - 1);
}

}  // namespace orv::host
