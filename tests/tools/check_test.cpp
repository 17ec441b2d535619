// orv check: the library's message followed by what mends it, and warnings about key codes that are
// accepted but probably not meant; orv keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

const std::string scratch = "/tmp/orv_check_" + std::to_string(::getpid());

// One input raising the right hand; `keys` is the JSON of its shortcut's keys, `step` extra step fields.
std::string configuration(const std::string& keys, const std::string& step = "") {
    return R"({"schema_version": 2, "inputs": [{"id": "raise", "name": "Raise", "action": "raise", "keyboard": [{"keys": )" +
           keys + R"(}], "steps": [{"id": "up")" + step +
           R"(, "constraints": [{"id": "hand", "landmark": "right_wrist", "cell": [0, 0, 3, 3], "type": "required", )"
           R"("priority": "high"}]}]}]})";
}

struct Checked {
    std::string name;
    std::string config;
    int status;
    int strict_status;
    std::string err;  // standard error, every line
};

class Check : public ::testing::TestWithParam<Checked> {};

TEST_P(Check, MessagesAndStatus) {
    const Checked& c = GetParam();
    const std::string path = scratch + "_" + c.name + ".json";
    write_text(path, c.config);
    const RunResult plain = run_orv("check " + path);
    const RunResult strict = run_orv("check --strict " + path);
    std::remove(path.c_str());
    std::string expected = c.err;
    for (std::size_t at = expected.find("CONFIG"); at != std::string::npos; at = expected.find("CONFIG")) {
        expected.replace(at, 6, path);
    }
    EXPECT_EQ(plain.status, c.status);
    EXPECT_EQ(plain.err, expected);
    EXPECT_EQ(plain.out, c.status == 0 ? "ok\n" : "");
    EXPECT_EQ(strict.status, c.strict_status);
    EXPECT_EQ(strict.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, Check,
    ::testing::Values(
        Checked{"Space", configuration("[32]"), 0, 0, ""},
        // The ASCII code of "t" is accepted and presses F5.
        Checked{"LowerCaseLetter", configuration("[116]"), 0, 1,
                "orv: CONFIG: warning: inputs[0].keyboard[0].keys[0]: key 116 is f5; the letter T is 84\n"},
        Checked{"TwoDoubtfulKeys", configuration("[17, 97, 22]"), 0, 1,
                "orv: CONFIG: warning: inputs[0].keyboard[0].keys[1]: key 97 is keypad_1; the letter A is 65\n"
                "orv: CONFIG: warning: inputs[0].keyboard[0].keys[2]: key 22 (ime_on) has no X key and no uinput key "
                "on this platform\n"},
        Checked{"HoldTooLong", configuration("[32]", R"(, "hold_ms": 1500)"), 1, 1,
                "orv: CONFIG: inputs[0].steps[0].hold_ms: Expected a bounded integer (allowed: 0 to 1000)\n"},
        Checked{"KeyByName", configuration(R"(["space"])"), 1, 1,
                "orv: CONFIG: inputs[0].keyboard[0].keys[0]: Expected a bounded integer (\"space\" is key 32; `orv keys` "
                "lists them)\n"},
        Checked{"KeyZero", configuration("[0]"), 1, 1,
                "orv: CONFIG: inputs[0].keyboard[0].keys[0]: Integer out of range (allowed: 1 to 255)\n"},
        Checked{"CellWidth", configuration("[32]").replace(configuration("[32]").find("0, 0, 3, 3"), 10, "0, 0, 30, 3"), 1,
                1, "orv: CONFIG: inputs[0].steps[0].constraints[0].cell[2]: Expected a bounded integer (allowed: 1 to 27)\n"},
        Checked{"SameKeyTwice", configuration("[32, 32]"), 1, 1,
                "orv: CONFIG: inputs[0].keyboard: Input raise: Duplicate/invalid shortcut key; use _ to repeat a key "
                "in sequence (space (32) is given twice)\n"}),
    [](const ::testing::TestParamInfo<Checked>& p) { return p.param.name; });

// Every code of the key table, with its name, the one the key outputs use.
TEST(Keys, ListsEveryCodeByName) {
    const RunResult r = run_orv("keys");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 172);
    EXPECT_NE(r.out.find("\n32 space\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n84 t\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n116 f5\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n22 ime_on (no X key and no uinput key)\n"), std::string::npos);
}

}  // namespace
}  // namespace orv::host::test
