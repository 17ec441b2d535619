#include "host/session/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orv::host {
namespace {

using nlohmann::json;

struct Refused {
    const char* name;
    std::string text;
    std::size_t line;
    std::size_t column;
    std::string reason;
};

// Every kind of failure the JSON library raises while parsing comes back as a value with its place; none
// is thrown.
TEST(JsonText, EveryFailureOfTheLibraryIsAValueWithItsPlace) {
    const std::string digits(400, '9');
    const Refused cases[] = {
        {"Overflow", "{\"a\":1e400}", 1, 10, "number overflow parsing '1e400'"},
        {"NegativeOverflow", "[0,\n -1e400]", 2, 7, "number overflow parsing '-1e400'"},
        {"LongInteger", "[" + digits + "]", 1, 401, "number overflow parsing '" + digits + "'"},
        {"Syntax", "{\n  \"a\": }", 2, 8,
         "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
        {"InvalidUtf8", "[\"\xff\"]", 1, 3,
         "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xff'"},
        {"Trailing", "{} x", 1, 4,
         "syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input"},
        {"Empty", "", 1, 1, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
    };
    for (const Refused& c : cases) {
        json value = 1;
        const auto failure = parse_json(c.text, value);
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(failure->line, c.line) << c.name;
        EXPECT_EQ(failure->column, c.column) << c.name;
        EXPECT_EQ(failure->reason, c.reason) << c.name;
        EXPECT_TRUE(value.is_null()) << c.name;
        // The place of a syntax error is the one the library itself names.
        try {
            const json parsed = json::parse(c.text);
            ADD_FAILURE() << c.name << " parsed: " << parsed.dump();
        } catch (const json::parse_error& e) {
            EXPECT_NE(std::string(e.what()).find("at line " + std::to_string(c.line) + ", column " +
                                                 std::to_string(c.column) + ":"),
                      std::string::npos)
                << c.name << ": " << e.what();
            EXPECT_EQ(failure->byte, e.byte) << c.name;
        } catch (const json::exception&) {
        }
    }
}

TEST(JsonText, DeepNestingAndLargeWholeNumbersParse) {
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    json value;
    EXPECT_FALSE(parse_json(deep, value).has_value());
    EXPECT_TRUE(value.is_array());
    // Beyond 64 bits a whole number is kept as a real; beyond a double it is refused.
    EXPECT_FALSE(parse_json("[18446744073709551616, 1e308]", value).has_value());
    EXPECT_TRUE(value[0].is_number_float());
    EXPECT_FALSE(json_failure("{\"a\": [1, 2.5, \"\xc3\xa9\"]}").has_value());
}

TEST(JsonText, ReasonsLoseTheLibrarysCodeAndPlace) {
    EXPECT_EQ(json_reason("[json.exception.out_of_range.406] number overflow parsing '1e400'"),
              "number overflow parsing '1e400'");
    EXPECT_EQ(json_reason("[json.exception.parse_error.101] parse error at line 1, column 2: syntax error"), "syntax error");
    EXPECT_EQ(json_reason("[json.exception.type_error.302] type must be string, but is number"),
              "type must be string, but is number");
    EXPECT_EQ(json_reason("Integer out of range"), "Integer out of range");
}

}  // namespace
}  // namespace orv::host
