#include <sstream>

#include "commands.hpp"
#include "session.hpp"
#include "synth.hpp"

namespace orv::tools {

int run_synth(const Options& options, std::ostream& out) {
    const Script script = load_script(options.script);
    const std::vector<orv_packet> packets = synthesise(script);
    if (options.output.empty()) {
        std::ostringstream text;
        write_session(text, packets);
        out << text.str();
    } else {
        save_session(options.output, packets);
    }
    return 0;
}

}  // namespace orv::tools
