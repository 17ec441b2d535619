#include <ostream>
#include <stdexcept>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "input/landmark.hpp"
#include "record.hpp"

namespace orv::tools {

int run_record(const Options& options, std::ostream& out) {
    for (const std::string& name : options.landmarks) {
        try {
            (void)landmark_index(name);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("--landmarks: ") + e.what());
        }
    }
    const Session session = load_session(options.session);
    const RecordResult result = record(session, options.landmarks, options.id);
    out << serialize_configuration(result.configuration);
    return 0;
}

}  // namespace orv::tools
