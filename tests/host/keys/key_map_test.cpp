#include <gtest/gtest.h>

#include <set>
#include <string>

#include "input/keyboard.hpp"
#include "host/keys/key_map.hpp"

namespace orv::host::test {
namespace {

TEST(KeyMap, OneRowForEverySupportedCodeAndNoOther) {
    std::set<std::string> names;
    for (std::int32_t code = -1; code <= 256; ++code) {
        const KeyInfo* info = key_info(code);
        EXPECT_EQ(info != nullptr, supported_keyboard_key(code)) << code;
        if (info == nullptr) continue;
        EXPECT_EQ(info->code, code);
        EXPECT_TRUE(names.insert(info->name).second) << "name used twice: " << info->name;
    }
    EXPECT_EQ(key_map().size(), 172u);
}

struct Row {
    std::int32_t code;
    const char* name;
    std::uint32_t keysym;
    std::uint16_t evdev;
};

class KnownKey : public ::testing::TestWithParam<Row> {};

// X keysyms and evdev codes as their headers define them (keysymdef.h, input-event-codes.h).
TEST_P(KnownKey, MapsToTheLinuxKey) {
    const Row& r = GetParam();
    const KeyInfo* info = key_info(r.code);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, r.name);
    EXPECT_EQ(info->keysym, r.keysym);
    EXPECT_EQ(info->evdev, r.evdev);
}

INSTANTIATE_TEST_SUITE_P(Rows, KnownKey,
                         ::testing::Values(Row{37, "left", 0xff51, 105}, Row{38, "up", 0xff52, 103},
                                           Row{39, "right", 0xff53, 106}, Row{40, "down", 0xff54, 108},
                                           Row{13, "enter", 0xff0d, 28}, Row{32, "space", 0x20, 57},
                                           Row{65, "a", 0x61, 30}, Row{48, "0", 0x30, 11}, Row{123, "f12", 0xffc9, 88},
                                           Row{135, "f24", 0xffd5, 194}, Row{165, "right_alt", 0xffea, 100},
                                           Row{222, "apostrophe", 0x27, 40}, Row{22, "ime_on", 0, 0},
                                           Row{229, "ime_process", 0, 0}),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string("Code") + std::to_string(p.param.code); });

}  // namespace
}  // namespace orv::host::test
