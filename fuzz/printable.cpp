// Text from outside made printable for a terminal. Input: any bytes. Properties: the output holds no
// byte below 0x20, no 0x7f, no C1 control character (U+0080-U+009F) and is well-formed UTF-8 (shortest
// forms, no surrogates, nothing beyond U+10FFFF); well-formed input without controls comes out unchanged;
// with line feeds kept, the output differs only by them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/session/printable.hpp"
#include "support/check.hpp"
#include "support/target.hpp"

namespace {

// Checks the properties above and says whether the output has no escape in it.
bool check_safe(std::string_view out, bool line_feeds_allowed) {
    bool escaped = false;
    for (std::size_t i = 0; i < out.size();) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b < 0x80) {
            ORV_FUZZ_CHECK((b >= 0x20 && b != 0x7f) || (line_feeds_allowed && b == '\n'));
            if (b == '\\') escaped = true;
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (b >= 0xc0 && b < 0xe0) {
            length = 2;
            code = b & 0x1fu;
        } else if (b >= 0xe0 && b < 0xf0) {
            length = 3;
            code = b & 0x0fu;
        } else if (b >= 0xf0 && b < 0xf8) {
            length = 4;
            code = b & 0x07u;
        }
        ORV_FUZZ_CHECK(length != 0 && i + length <= out.size());
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(out[i + k]);
            ORV_FUZZ_CHECK((c & 0xc0u) == 0x80u);
            code = (code << 6) | (c & 0x3fu);
        }
        const std::uint32_t shortest = length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u;
        ORV_FUZZ_CHECK(code >= shortest && code <= 0x10ffffu && !(code >= 0xd800u && code <= 0xdfffu));
        ORV_FUZZ_CHECK(code > 0x9fu);
        i += length;
    }
    return !escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string out = orv::host::printable(text);
    // Text with no backslash that came out without escapes was already safe: it must be unchanged.
    if (check_safe(out, false) && text.find('\\') == std::string_view::npos) ORV_FUZZ_CHECK(out == text);
    std::string kept = orv::host::printable(text, true);
    check_safe(kept, true);
    // Keeping line feeds changes nothing else.
    std::string::size_type at = 0;
    while ((at = kept.find('\n', at)) != std::string::npos) kept.replace(at, 1, "\\x0a");
    ORV_FUZZ_CHECK(kept == out);
    return 0;
}
