#include "host/session/console.hpp"

namespace orv::host {

std::vector<std::string> utf8_command_line(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path running_program() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

}  // namespace orv::host
