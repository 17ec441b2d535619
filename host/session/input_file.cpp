#include "host/session/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orv::host {
namespace {

std::string line_too_long(const std::string& name, std::size_t number, std::size_t limit) {
    return name + ":" + std::to_string(number) + ": line is longer than " + std::to_string(limit) + " bytes";
}

}  // namespace

bool InputError::passing() const noexcept {
    return error_ == EMFILE || error_ == ENFILE || error_ == EAGAIN || error_ == ENOMEM;
}

void InputFile::fail(const std::string& reason, int error) const {
    throw InputError(name_ + ": " + reason + ": " + std::strerror(error), error);
}

std::string InputFile::read(std::size_t limit) {
    std::string out;
    while (out.size() < limit && (begin_ < end_ || fill())) {
        const std::size_t n = std::min(end_ - begin_, limit - out.size());
        out.append(buffer_ + begin_, n);
        begin_ += n;
    }
    return out;
}

bool InputFile::read_line(std::string& line, std::size_t limit) {
    line.clear();
    bool any = false;
    for (;;) {
        if (begin_ == end_ && !fill()) {
            if (!any) return false;
            ++line_number_;
            return true;
        }
        any = true;
        const char* start = buffer_ + begin_;
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        const std::size_t n = feed != nullptr ? static_cast<std::size_t>(feed - start) : end_ - begin_;
        if (line.size() + n > limit) throw InputError(line_too_long(name_, line_number_ + 1, limit));
        line.append(start, n);
        begin_ += n;
        if (feed != nullptr) {
            ++begin_;
            ++line_number_;
            return true;
        }
    }
}

bool read_line(std::istream& in, std::string& line, std::string_view name, std::size_t& number, std::size_t limit) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (any) ++number;
            return any;
        }
        any = true;
        if (c == '\n') break;
        if (line.size() == limit) throw InputError(line_too_long(std::string(name), number + 1, limit));
        line.push_back(static_cast<char>(c));
    }
    ++number;
    return true;
}

bool LineReader::next(std::string& line) {
    if (in_ != nullptr) return read_line(*in_, line, name_, number_);
    const bool more = file_->read_line(line);
    number_ = file_->line_number();
    return more;
}

}  // namespace orv::host
