#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/live/random_source.hpp"

namespace orv::host {

void system_random_bytes(unsigned char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::getrandom(buffer + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot read the system's random source: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
}

}  // namespace orv::host
