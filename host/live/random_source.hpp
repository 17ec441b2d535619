// Random bytes from the operating system's source for secrets: getrandom(2) on Linux, BCryptGenRandom
// (the system's preferred generator) on Windows.
#pragma once

#include <cstddef>

namespace orv::host {

// Fills the buffer; throws std::runtime_error with the system's reason when the source cannot be read.
void system_random_bytes(unsigned char* buffer, std::size_t size);

}  // namespace orv::host
