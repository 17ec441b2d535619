// Opening and reading an InputFile with POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/session/input_file.hpp"

namespace orv::host {

InputFile::InputFile(const std::string& path, std::string_view what) : name_(path), what_(what) {
    if (path == "-") {
        name_ = standard_input_name;
        fd_ = STDIN_FILENO;
        return;
    }
    // Opened without waiting for a writer: a FIFO nobody writes to reads as empty instead of blocking.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) fail("cannot open " + what_, errno);
    owned_ = true;
    struct stat status {};
    if (::fstat(fd_, &status) != 0) refuse("cannot open " + what_, errno);
    if (S_ISDIR(status.st_mode)) refuse("cannot open " + what_, EISDIR);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) refuse("cannot open " + what_, errno);
}

void InputFile::refuse(const std::string& reason, int error) {
    ::close(fd_);
    owned_ = false;
    fail(reason, error);
}

InputFile::~InputFile() {
    if (owned_) ::close(fd_);
}

bool InputFile::fill() {
    if (eof_) return false;
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ == sizeof buffer_) return true;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_ + end_, sizeof buffer_ - end_);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        if (errno != EINTR) fail("cannot read " + what_, errno);
    }
}

}  // namespace orv::host
