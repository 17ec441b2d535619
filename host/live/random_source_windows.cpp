#include <windows.h>

#include <bcrypt.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "host/live/random_source.hpp"

namespace orv::host {

void system_random_bytes(unsigned char* buffer, std::size_t size) {
    while (size > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, buffer, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            throw std::runtime_error("cannot read the system's random source: NTSTATUS " + std::to_string(status));
        }
        buffer += chunk;
        size -= chunk;
    }
}

}  // namespace orv::host
