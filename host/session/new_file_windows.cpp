#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "config/native_path.hpp"
#include "host/session/new_file.hpp"

namespace orv::host {

int create_new_file(const std::string& path) {
    const int fd = ::_wopen(format::path_from_utf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) return errno;
    ::_close(fd);
    return 0;
}

}  // namespace orv::host
