#include "tracker.hpp"

#include <stdexcept>
#include <vector>

#include "commands.hpp"
#include "input_file.hpp"

namespace orv::tools {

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
    if (!tracker) throw std::runtime_error(input_name(path) + ": " + orv_last_error());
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

}  // namespace orv::tools
