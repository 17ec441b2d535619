#include <windows.h>

#include "config/native_path.hpp"
#include "host/session/output_file.hpp"

namespace orv::host {

std::optional<FileIdentity> file_identity(std::string_view path) {
    // No access asked and every sharing allowed: even a file another program holds open can be identified.
    // Backup semantics open folders too.
    const HANDLE file = ::CreateFileW(format::path_from_utf8(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(file, &information) != 0;
    ::CloseHandle(file);
    if (!known) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace orv::host
