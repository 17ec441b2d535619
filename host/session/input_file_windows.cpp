// Opening and reading an InputFile with the C run time's descriptors; the UTF-8 name is opened as UTF-16.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "config/native_path.hpp"
#include "host/session/input_file.hpp"

namespace orv::host {

InputFile::InputFile(const std::string& path, std::string_view what) : name_(path), what_(what) {
    if (path == "-") {
        name_ = standard_input_name;
        fd_ = 0;
        ::_setmode(fd_, _O_BINARY);  // bytes as they are, no CR LF translation
        return;
    }
    fd_ = ::_wopen(format::path_from_utf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) fail("cannot open " + what_, errno);
    owned_ = true;
    struct _stat64 status {};
    if (::_fstat64(fd_, &status) != 0) refuse("cannot open " + what_, errno);
    if ((status.st_mode & _S_IFMT) == _S_IFDIR) refuse("cannot open " + what_, EISDIR);
}

void InputFile::refuse(const std::string& reason, int error) {
    ::_close(fd_);
    owned_ = false;
    fail(reason, error);
}

InputFile::~InputFile() {
    if (owned_) ::_close(fd_);
}

bool InputFile::fill() {
    if (eof_) return false;
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ == sizeof buffer_) return true;
    const int n = ::_read(fd_, buffer_ + end_, static_cast<unsigned>(sizeof buffer_ - end_));
    if (n > 0) {
        end_ += static_cast<std::size_t>(n);
        return true;
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    fail("cannot read " + what_, errno);
}

}  // namespace orv::host
