#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commands.hpp"

namespace orv::tools {

std::string read_text_file(const std::string& path) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) throw std::runtime_error(path + ": cannot read file: is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read file: " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error(path + ": cannot read file");
    return text.str();
}

}  // namespace orv::tools
