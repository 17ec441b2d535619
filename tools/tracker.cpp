#include "tracker.hpp"

#include <stdexcept>
#include <vector>

#include "commands.hpp"

namespace orv::tools {

std::string configuration_text(const std::string& path) {
    std::string text = read_text_file(path);
    if (text.find('\0') != std::string::npos) throw std::runtime_error(path + ": configuration contains a zero byte");
    return text;
}

TrackerHandle create_tracker(const std::string& path, const std::string& text) {
    TrackerHandle tracker(orv_create(text.c_str()));
    if (!tracker) throw std::runtime_error(path + ": " + orv_last_error());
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
