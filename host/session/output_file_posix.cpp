#include <sys/stat.h>

#include <string>

#include "host/session/output_file.hpp"

namespace orv::host {

std::optional<FileIdentity> file_identity(std::string_view path) {
    struct stat status {};
    if (::stat(std::string(path).c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace orv::host
