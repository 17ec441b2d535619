#include "host/driver/configuration_file.hpp"

#include <stdexcept>
#include <string_view>

#include "config/configuration.hpp"
#include "config/configuration_error.hpp"
#include "host/driver/configuration_hints.hpp"
#include "host/session/input_file.hpp"
#include "host/session/json_text.hpp"
#include "tracker/tracker.hpp"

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
        try {
            (void)Tracker::build_engine(text);
        } catch (const std::exception& e) {
            throw std::runtime_error(file.name() + ": " + e.what());
        }
    }
    if (text.find('\0') != std::string::npos) {
        throw std::runtime_error(file.name() + ": configuration contains a zero byte");
    }
    return text;
}

std::unique_ptr<Engine> configured_engine(const std::string& source, const std::string& text) {
    try {
        return Tracker::build_engine(std::string_view(text.c_str()));
    } catch (const std::exception& e) {
        throw std::runtime_error(configuration_failure(source, text, e.what()));
    }
}

}  // namespace orv::host
