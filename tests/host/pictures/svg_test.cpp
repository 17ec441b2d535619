#include "host/pictures/svg.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::host::svg {
namespace {

TEST(Svg, NumbersKeepAtMostTwoDecimalsAndNoNegativeZero) {
    EXPECT_EQ(number(12.0), "12");
    EXPECT_EQ(number(3.5), "3.5");
    EXPECT_EQ(number(-0.254), "-0.25");
    EXPECT_EQ(number(-0.001), "0");
    EXPECT_EQ(number(1.0 / 0.0), "0");
}

TEST(Svg, TextIsEscapedAndCharactersXmlCannotHoldAreDropped) {
    EXPECT_EQ(escape("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
    EXPECT_EQ(escape(std::string("x\x01y\x7f\tz\n", 7)), "xy\tz\n");
    EXPECT_EQ(escape("\u00e9t\u00e9"), "\u00e9t\u00e9");
}

TEST(Svg, DocumentsCloseWhatIsOpenAndCarryEscapedAttributes) {
    Document doc(10, 20, "a & b");
    doc.open("g", {{"data-id", "<x>"}});
    doc.rect(1, 2, 3, 4, {{"fill", "red"}});
    const std::string text = doc.finish();
    EXPECT_NE(text.find("<title>a &amp; b</title>"), std::string::npos);
    EXPECT_NE(text.find("<g data-id=\"&lt;x&gt;\">"), std::string::npos);
    EXPECT_NE(text.find("<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" fill=\"red\"/>"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 12), "</g>\n</svg>\n");
}

TEST(Svg, WrapBreaksAtSpacesAndCountsCodePoints) {
    EXPECT_EQ(wrap("one two three", 7), (std::vector<std::string>{"one two", "three"}));
    EXPECT_EQ(wrap("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
    EXPECT_EQ(wrap("\u00e9\u00e9\u00e9 \u00e9", 4), (std::vector<std::string>{"\u00e9\u00e9\u00e9", "\u00e9"}));
    EXPECT_EQ(wrap("", 5), (std::vector<std::string>{""}));
    EXPECT_EQ(shorten("\u00e9\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u2026");
    EXPECT_EQ(shorten("abc", 3), "abc");
}

TEST(Svg, KeysHaveReadableNames) {
    EXPECT_EQ(key_name(32), "Space");
    EXPECT_EQ(key_name(67), "C");
    EXPECT_EQ(key_name(116), "F5");
    EXPECT_EQ(key_name(38), "Up");
    EXPECT_EQ(key_name(146), "KeypadEqual");
    EXPECT_EQ(key_name(300), "key 300");
}

TEST(Svg, EveryConstraintTypeHasItsOwnColour) {
    EXPECT_NE(type_colour(ConstraintType::required), type_colour(ConstraintType::forbidden));
    EXPECT_NE(type_colour(ConstraintType::trigger), type_colour(ConstraintType::interaction));
    EXPECT_EQ(type_name(ConstraintType::interaction), "interaction");
}

}  // namespace
}  // namespace orv::host::svg
