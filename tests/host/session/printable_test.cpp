#include "host/session/printable.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orv::host::test {
namespace {

// What reaches the terminal for text from outside: controls of both ranges and broken UTF-8 shown as
// escapes, well-formed text (any language) as it is.
TEST(Printable, EscapesControlsAndBrokenUtf8AndKeepsText) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain ASCII ~", "plain ASCII ~"},
        {"caf\xc3\xa9 \xc2\xa1s\xc3\xad!", "caf\xc3\xa9 \xc2\xa1s\xc3\xad!"},                 // é ¡ í
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},                  // € and an emoji
        {"\x1b[2J\x7f\t", "\\x1b[2J\\x7f\\x09"},                                              // C0 and DEL
        {"a\nb", "a\\x0ab"},
        {"\xc2\x9b" "31m \xc2\x9d" "0;x\xc2\x9c", "\\u009b31m \\u009d0;x\\u009c"},            // CSI, OSC, ST
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},                               // C1's ends; NBSP stays
        {"\x9b" "2J", "\\x9b2J"},                                                             // a raw 8-bit CSI
        {"\xc3", "\\xc3"},                                                                    // cut short at the end
        {"\xc3(", "\\xc3("},                                                                  // lead without its tail
        {"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},                              // overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                                                  // a surrogate
        {"\xf4\x90\x80\x80 \xf5\x80", "\\xf4\\x90\\x80\\x80 \\xf5\\x80"},                     // beyond U+10FFFF
        {"\xe2\x82", "\\xe2\\x82"},
        {"\xff\xfe", "\\xff\\xfe"},
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.out;
    EXPECT_EQ(printable("a\nb\x9b", true), "a\nb\\x9b");
}

}  // namespace
}  // namespace orv::host::test
