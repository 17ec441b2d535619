#include <ostream>

#include "commands.hpp"
#include "config/configuration.hpp"
#include "record.hpp"

namespace orv::tools {

int run_record(const Options& options, std::ostream& out) {
    const Session session = load_session(options.session);
    const RecordResult result = record(session, options.landmarks, options.id);
    out << serialize_configuration(result.configuration);
    return 0;
}

}  // namespace orv::tools
