// The command line and the console as the tools use them: arguments are UTF-8 text, and what the tools
// write to standard output and error goes out byte for byte (UTF-8, line feeds as they are).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv::host {

// The program's arguments as UTF-8 (on Windows read again from its UTF-16 command line; elsewhere the
// bytes given), after setting standard output and error up for UTF-8 where that needs doing.
std::vector<std::string> utf8_command_line(int argc, char** argv);
// The running program's own file; empty when the system does not say.
std::filesystem::path running_program();

}  // namespace orv::host
