#include "input/keyboard.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {
namespace {

KeyboardAction keys(std::vector<std::int32_t> codes) {
    KeyboardAction a;
    a.type = KeyboardActionType::shortcut;
    a.keys = std::move(codes);
    return a;
}

KeyboardAction text(std::string s) {
    KeyboardAction a;
    a.type = KeyboardActionType::text;
    a.text = std::move(s);
    return a;
}

// Message of the failure, or "" when the call succeeds.
std::string keyboard_failure(const std::vector<KeyboardAction>& actions) {
    try {
        validate_keyboard(actions);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

std::string text_failure(const std::string& bytes) {
    try {
        (void)keyboard_text(bytes);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Distinct supported keys, taken in ascending order starting after `skip` of them.
std::vector<std::int32_t> supported_keys(std::size_t count, std::size_t skip = 0) {
    std::vector<std::int32_t> out;
    for (std::int32_t k = 0; k < 256 && out.size() < count; ++k) {
        if (!supported_keyboard_key(k)) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        out.push_back(k);
    }
    return out;
}

TEST(KeyboardKeys, ExactlyTheDocumentedCodesAreSupported) {
    int count = 0;
    for (std::int32_t k = -1000; k < 1000; ++k) count += supported_keyboard_key(k) ? 1 : 0;
    EXPECT_EQ(count, 172);
    for (const std::int32_t k : {3, 8, 9, 12, 13, 16, 57, 65, 93, 95, 135, 144, 150, 160, 183, 186, 192,
                                 219, 223, 225, 226, 229, 246, 254})
        EXPECT_TRUE(supported_keyboard_key(k)) << k;
    for (const std::int32_t k : {-1, 0, 1, 2, 4, 7, 10, 11, 14, 15, 58, 64, 94, 136, 143, 151, 159, 184,
                                 185, 193, 218, 224, 227, 228, 230, 245, 255, 256, INT32_MIN, INT32_MAX})
        EXPECT_FALSE(supported_keyboard_key(k)) << k;
}

struct TextCase {
    const char* name;
    std::string bytes;
    std::u16string units;  // expected result when `error` is empty
    std::string error;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class KeyboardText : public testing::TestWithParam<TextCase> {};

TEST_P(KeyboardText, DecodesOrRefuses) {
    const TextCase& c = GetParam();
    if (c.error.empty()) {
        EXPECT_EQ(keyboard_text(c.bytes), c.units);
    } else {
        EXPECT_EQ(text_failure(c.bytes), c.error);
    }
}

const std::string bad_utf8 = "Keyboard text must be valid UTF-8";
const std::string bad_char = "Invalid Unicode character in keyboard text";

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyboardText,
    testing::Values(
        TextCase{"Empty", "", u"", ""},
        TextCase{"Ascii", "aZ~\x7f", u"aZ~\x7f", ""},
        TextCase{"TwoBytes", "\xC3\xA9", std::u16string(1, char16_t{0x00E9}), ""},
        TextCase{"ThreeBytes", "\xE2\x82\xAC", std::u16string(1, char16_t{0x20AC}), ""},
        TextCase{"FourBytesSurrogatePair", "\xF0\x9F\x98\x80", std::u16string{char16_t{0xD83D}, char16_t{0xDE00}}, ""},
        TextCase{"HighestCharacter", "\xF4\x8F\xBF\xBF", std::u16string{char16_t{0xDBFF}, char16_t{0xDFFF}}, ""},
        TextCase{"LastBeforeSurrogates", "\xED\x9F\xBF", std::u16string(1, char16_t{0xD7FF}), ""},
        TextCase{"FirstAfterSurrogates", "\xEE\x80\x80", std::u16string(1, char16_t{0xE000}), ""},
        TextCase{"LeastTwoByteValue", "\xC2\x80", std::u16string(1, char16_t{0x0080}), ""},
        TextCase{"LeastThreeByteValue", "\xE0\xA0\x80", std::u16string(1, char16_t{0x0800}), ""},
        TextCase{"LeastFourByteValue", "\xF0\x90\x80\x80", std::u16string{char16_t{0xD800}, char16_t{0xDC00}}, ""},
        TextCase{"OverlongLeadC0", "\xC0\xA9", u"", bad_utf8},
        TextCase{"OverlongLeadC1", "\xC1\xBF", u"", bad_utf8},
        TextCase{"LoneContinuation", "a\x80", u"", bad_utf8},
        TextCase{"LeadF5", "\xF5\x80\x80\x80", u"", bad_utf8},
        TextCase{"LeadFF", "\xFF", u"", bad_utf8},
        TextCase{"CutOffAtEnd", "\xE2\x82", u"", bad_utf8},
        TextCase{"WrongContinuation", "\xE2\x41\x82", u"", bad_utf8},
        TextCase{"ZeroByte", std::string("a\0b", 3), u"", bad_char},
        TextCase{"OverlongThreeBytes", "\xE0\x80\x80", u"", bad_char},
        TextCase{"OverlongThreeBytesNonZero", "\xE0\x9F\xBF", u"", bad_char},
        TextCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", u"", bad_char},
        TextCase{"Surrogate", "\xED\xA0\x80", u"", bad_char},
        TextCase{"LastSurrogate", "\xED\xBF\xBF", u"", bad_char},
        // A sequence must be complete before its value is judged.
        TextCase{"SurrogateCutOff", "\xED\xA0", u"", bad_utf8},
        TextCase{"AboveUnicode", "\xF4\x90\x80\x80", u"", bad_char}),
    [](const testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });

struct ListCase {
    const char* name;
    std::vector<KeyboardAction> actions;
    std::string error;  // "" when accepted
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ValidateKeyboard : public testing::TestWithParam<ListCase> {};

TEST_P(ValidateKeyboard, AcceptsOrReportsTheFirstProblem) {
    EXPECT_EQ(keyboard_failure(GetParam().actions), GetParam().error);
}

const std::string duplicate_key = "Duplicate/invalid shortcut key; use _ to repeat a key in sequence";
const std::string keys_only = "A shortcut needs keys only";
const std::string too_many_keys = "Maximum 1024 serialized shortcut keys per input";
const std::string too_much_text = "Maximum 16384 bytes of keyboard text per input";

std::vector<KeyboardAction> six_shortcuts_of_150() {
    std::vector<KeyboardAction> out;
    for (int i = 0; i < 6; ++i) out.push_back(keys(supported_keys(150, static_cast<std::size_t>(i) * 3)));
    return out;
}

std::vector<KeyboardAction> with(std::vector<KeyboardAction> base, const KeyboardAction& extra) {
    base.push_back(extra);
    return base;
}

KeyboardAction unknown_type() {
    KeyboardAction a = keys({65});
    a.type = static_cast<KeyboardActionType>(7);
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateKeyboard,
    testing::Values(
        ListCase{"EmptyList", {}, ""},
        ListCase{"ControlC", {keys({17, 67})}, ""},
        ListCase{"SameKeyInSeparateShortcuts", {keys({65}), keys({65})}, ""},
        ListCase{"KeyTwiceInOneShortcut", {keys({17, 17})}, duplicate_key},
        ListCase{"Key255", {keys({255})}, duplicate_key},
        ListCase{"Key0", {keys({0})}, duplicate_key},
        ListCase{"NegativeKey", {keys({-5})}, duplicate_key},
        ListCase{"HugeKey", {keys({INT32_MAX})}, duplicate_key},
        ListCase{"ShortcutWithoutKeys", {keys({})}, keys_only},
        ListCase{"ShortcutWithText", {[] { auto a = keys({65}); a.text = "a"; return a; }()}, keys_only},
        ListCase{"ShortcutOfAllSupportedKeys", {keys(supported_keys(172))}, ""},
        // 255 keys pass the size check; the repeated key is what is refused.
        ListCase{"Shortcut255Keys", {keys(std::vector<std::int32_t>(255, 65))}, duplicate_key},
        ListCase{"Shortcut256Keys", {keys(std::vector<std::int32_t>(256, 65))}, keys_only},
        ListCase{"SixShortcutsOf150Keys", six_shortcuts_of_150(), ""},
        // The total is checked before the seventh shortcut's keys: its bad key is never reported.
        ListCase{"SeventhShortcutOver1024", with(six_shortcuts_of_150(), keys(std::vector<std::int32_t>(150, 0))), too_many_keys},
        ListCase{"ShapeBeforeKeyTotal",
                 with(six_shortcuts_of_150(), [] { auto a = keys(std::vector<std::int32_t>(150, 65)); a.text = "a"; return a; }()),
                 keys_only},
        ListCase{"TextWithKeys", {[] { auto a = text("a"); a.keys = {65}; return a; }()}, "Text actions cannot contain shortcut keys"},
        ListCase{"EmptyText", {text("")}, ""},
        ListCase{"Text16384Bytes", {text(std::string(16384, 'a'))}, ""},
        ListCase{"KeysBeforeTextTotal",
                 {text(std::string(16384, 'a')), [] { auto a = text("b"); a.keys = {65}; return a; }()},
                 "Text actions cannot contain shortcut keys"},
        ListCase{"TextTotalOver16384", {text(std::string(16384, 'a')), text("b")}, too_much_text},
        // The byte total is checked before the text is decoded.
        ListCase{"TotalBeforeDecoding", {text(std::string(16384, 'a')), text("\xFF")}, too_much_text},
        ListCase{"BadTextDecoding", {text("\xC0\xA9")}, bad_utf8},
        ListCase{"UnknownType", {unknown_type()}, "Unknown keyboard action type"},
        ListCase{"NegativeType", {[] { auto a = text("a"); a.type = static_cast<KeyboardActionType>(-1); return a; }()},
                 "Unknown keyboard action type"},
        ListCase{"FirstProblemWins", {keys({0}), unknown_type()}, duplicate_key},
        ListCase{"ActionsInOrder", {unknown_type(), keys({0})}, "Unknown keyboard action type"}),
    [](const testing::TestParamInfo<ListCase>& p) { return std::string(p.param.name); });

TEST(ValidateKeyboard, CountLimitIsCheckedBeforeAnyAction) {
    EXPECT_EQ(keyboard_failure(std::vector<KeyboardAction>(256, keys({65}))), "");
    EXPECT_EQ(keyboard_failure(std::vector<KeyboardAction>(257, unknown_type())),
              "Maximum 256 keyboard actions");
}

struct SystemCase {
    const char* name;
    KeyboardAction action;
    bool reserved;
};

void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }

class SystemShortcut : public testing::TestWithParam<SystemCase> {};

TEST_P(SystemShortcut, Recognised) {
    EXPECT_EQ(system_keyboard_action(GetParam().action), GetParam().reserved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemShortcut,
    testing::Values(SystemCase{"AltTab", keys({18, 9}), true},
                    SystemCase{"TabAltAnyOrder", keys({9, 164}), true},
                    SystemCase{"AltF4", keys({165, 115}), true},
                    SystemCase{"AltSpace", keys({18, 32}), true},
                    SystemCase{"AltEscape", keys({18, 27}), true},
                    SystemCase{"RightControlRightAltBackspace", keys({163, 165, 8}), true},
                    SystemCase{"ControlAltDelete", keys({17, 18, 46}), true},
                    SystemCase{"ShiftControlEscape", keys({160, 17, 27}), true},
                    SystemCase{"LeftWindows", keys({91}), true},
                    SystemCase{"RightWindows", keys({92, 65}), true},
                    SystemCase{"SleepWithLetter", keys({95, 65}), true},
                    SystemCase{"ControlEscape", keys({17, 27}), false},
                    SystemCase{"AltDelete", keys({18, 46}), false},
                    SystemCase{"ModifiersAlone", keys({16, 17, 18}), false},
                    SystemCase{"ControlC", keys({17, 67}), false},
                    SystemCase{"TextNamingAltTab", [] { auto a = text("x"); a.keys = {18, 9}; return a; }(), false}),
    [](const testing::TestParamInfo<SystemCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace orv
