#include "host/live/access_token.hpp"

#include <cstddef>

#include "host/live/random_source.hpp"

namespace orv::host {

std::string random_token() {
    unsigned char bytes[16];
    system_random_bytes(bytes, sizeof bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

bool same_token(std::string_view given, std::string_view expected) noexcept {
    // Every byte of the expected secret is looked at whatever the given one holds, so the time taken says
    // nothing about how much of a guess was right.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= static_cast<unsigned>(g ^ static_cast<unsigned char>(expected[i]));
    }
    volatile unsigned result = difference;
    return result == 0 && !expected.empty();
}

}  // namespace orv::host
