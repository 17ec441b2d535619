// The secret of one `orv live` run: random bytes from the operating system, written in hex, that the
// printed address carries and every request must show. Compared in constant time.
#pragma once

#include <string>
#include <string_view>

namespace orv::host {

// 128 random bits as 32 lowercase hex digits, from the system's random source; throws std::runtime_error with the
// system's reason when the random source cannot be read.
std::string random_token();

// Whether two secrets are equal, in a time that depends only on the length of `expected`.
bool same_token(std::string_view given, std::string_view expected) noexcept;

}  // namespace orv::host
