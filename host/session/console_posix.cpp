#include "host/session/console.hpp"

namespace orv::tools {

std::vector<std::string> utf8_command_line(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace orv::tools
