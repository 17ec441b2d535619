#include "host/driver/configuration_file.hpp"

#include <stdexcept>
#include <string_view>

#include "config/configuration.hpp"
#include "config/configuration_error.hpp"
#include "host/driver/configuration_hints.hpp"
#include "host/session/input_file.hpp"
#include "tracker/tracker.hpp"

namespace orv::host {

namespace {

// The JSON library's texts start with their own code ("[json.exception.type_error.302] "), and a
// syntax error says "parse error at line 1, column 5: ..."; a user is told the place and the reason.
std::string plain(std::string_view message) {
    if (message.starts_with("[json.exception.")) {
        const auto end = message.find("] ");
        if (end != std::string_view::npos) message.remove_prefix(end + 2);
    }
    constexpr std::string_view parse_error = "parse error at ";
    if (message.starts_with(parse_error)) message.remove_prefix(parse_error.size());
    return std::string(message);
}

}  // namespace

std::string configuration_failure(const std::string& path, const std::string& text, const std::string& message) {
    std::string out = path + ": ";
    try {
        (void)parse_configuration(text);
    } catch (const ConfigurationError& e) {
        // Only when the library's own reading refuses the text for the same reason.
        if (e.message() == message) {
            if (!e.path().empty()) out += e.path() + ": ";
            out += plain(message);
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
    return out + plain(message) + configuration_hint(text, message);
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
