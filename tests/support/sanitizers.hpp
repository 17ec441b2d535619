// What the build's sanitizers change about measurements a test makes of a whole process.
#pragma once

namespace orv::test {

// AddressSanitizer keeps freed memory in quarantine and adds shadow memory, so a process's resident or
// peak memory no longer says what the program itself holds: bounds on it hold in builds without it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif
#else
inline constexpr bool address_sanitizer = false;
#endif

}  // namespace orv::test
