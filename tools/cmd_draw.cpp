#include <ostream>
#include <stdexcept>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "configuration_picture.hpp"
#include "svg.hpp"
#include "tracker.hpp"

namespace orv::tools {

int run_draw(const Options& options, std::ostream& out) {
    const std::string text = configuration_text(options.config);
    Configuration configuration;
    try {
        configuration = parse_configuration(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(options.config + ": " + e.what());
    }
    const std::string picture = draw_configuration(configuration, options.input);
    if (options.output.empty()) {
        out << picture;
    } else {
        svg::save(options.output, picture);
    }
    return 0;
}

}  // namespace orv::tools
