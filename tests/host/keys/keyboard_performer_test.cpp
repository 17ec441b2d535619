#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/keys/keyboard_performer.hpp"

namespace orv::host::test {
namespace {

KeyboardAction keys(std::vector<std::int32_t> codes) {
    KeyboardAction a;
    a.type = KeyboardActionType::shortcut;
    a.keys = std::move(codes);
    return a;
}

KeyboardAction text(std::string utf8) {
    KeyboardAction a;
    a.type = KeyboardActionType::text;
    a.text = std::move(utf8);
    return a;
}

Motion input(std::string id, ActionMode mode, std::vector<KeyboardAction> keyboard, std::int32_t interval_ms = 200) {
    Motion m;
    m.id = std::move(id);
    m.action_mode = mode;
    m.repeat_interval_ms = interval_ms;
    m.keyboard = std::move(keyboard);
    return m;
}

std::string key(std::int64_t t, const std::string& id, const std::string& name, int code, bool down) {
    return "{\"t_ms\":" + std::to_string(t) + ",\"input\":\"" + id + "\",\"key\":\"" + name +
           "\",\"code\":" + std::to_string(code) + ",\"down\":" + (down ? "true" : "false") + "}";
}

std::string typed(std::int64_t t, const std::string& id, const std::string& json) {
    return "{\"t_ms\":" + std::to_string(t) + ",\"input\":\"" + id + "\",\"text\":" + json + "}";
}

// One frame of a single-input run.
struct Step {
    std::int64_t t_ms;
    bool event;
    bool active;
    bool tracked = true;
};

struct Case {
    std::string name;
    Motion input;
    std::vector<Step> frames;
    std::vector<std::string> expected;
    std::vector<std::string> at_end = {};  // released when the performer goes away
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Collects the print back end's lines.
struct Printed {
    std::vector<std::string> lines;
    std::unique_ptr<KeyOutput> output = print_key_output([this](std::string_view l) { lines.emplace_back(l); });
};

void play(KeyboardPerformer& performer, const std::vector<Step>& frames) {
    for (const Step& s : frames) {
        const std::size_t event = 0;
        const bool active = s.active;
        performer.perform(KeyFrame{s.t_ms, s.event ? std::span<const std::size_t>(&event, 1) : std::span<const std::size_t>(),
                           std::span<const bool>(&active, 1), s.tracked});
    }
}

class Performing : public ::testing::TestWithParam<Case> {};

TEST_P(Performing, PrintsTheKeysOfTheActionMode) {
    const Case& c = GetParam();
    Configuration configuration;
    configuration.inputs.push_back(c.input);
    Printed printed;
    {
        KeyboardPerformer performer(configuration, *printed.output);
        play(performer, c.frames);
        EXPECT_EQ(printed.lines, c.expected);
        printed.lines.clear();
    }
    EXPECT_EQ(printed.lines, c.at_end) << "released at the end";
}

const Motion ctrl_c = input("copy", ActionMode::single_press, {keys({17, 67}), text("¡olé!")});
const Motion hold_left = input("left", ActionMode::hold, {keys({37})});
const Motion fire = input("fire", ActionMode::repeat, {keys({88})}, 250);

INSTANTIATE_TEST_SUITE_P(
    Modes, Performing,
    ::testing::Values(
        Case{"SinglePressDownInOrderUpInReverseThenText", ctrl_c,
             {{100, false, false}, {133, true, true}, {166, false, true}, {200, false, false}},
             {key(133, "copy", "control", 17, true), key(133, "copy", "c", 67, true), key(133, "copy", "c", 67, false),
              key(133, "copy", "control", 17, false), typed(133, "copy", "\"¡olé!\"")}},
        Case{"SinglePressOncePerEvent", input("jump", ActionMode::single_press, {keys({38})}),
             {{0, true, false}, {33, false, false}, {66, true, true}},
             {key(0, "jump", "up", 38, true), key(0, "jump", "up", 38, false), key(66, "jump", "up", 38, true),
              key(66, "jump", "up", 38, false)}},
        Case{"HoldDownAtTheEventUpWhenActivityEnds", hold_left,
             {{0, false, false}, {33, true, true}, {66, false, true}, {100, false, true}, {133, false, false}},
             {key(33, "left", "left", 37, true), key(133, "left", "left", 37, false)}},
        Case{"HoldWithoutTheEndPoseIsATap", hold_left, {{33, true, false}},
             {key(33, "left", "left", 37, true), key(33, "left", "left", 37, false)}},
        Case{"HoldUpWhenTrackingIsLost", hold_left, {{33, true, true}, {66, false, true, false}},
             {key(33, "left", "left", 37, true), key(66, "left", "left", 37, false)}},
        Case{"HoldUpAtTheEndOfTheRun", hold_left, {{33, true, true}, {66, false, true}},
             {key(33, "left", "left", 37, true)}, {key(66, "left", "left", 37, false)}},
        Case{"HoldRunsTheActionsBeforeTheLastOnce",
             input("chat", ActionMode::hold, {text("gg"), keys({16, 9})}),
             {{0, true, true}, {500, false, false}},
             {typed(0, "chat", "\"gg\""), key(0, "chat", "shift", 16, true), key(0, "chat", "tab", 9, true),
              key(500, "chat", "tab", 9, false), key(500, "chat", "shift", 16, false)}},
        Case{"HoldEventWhileHeldKeepsTheKeyDown", hold_left, {{0, true, true}, {33, true, true}, {66, false, false}},
             {key(0, "left", "left", 37, true), key(66, "left", "left", 37, false)}},
        Case{"RepeatEveryIntervalOnTheFrameClock", fire,
             // Active from 1000 to 1760: 1 + floor(760 / 250) = 4 presses, at the first frames at or after
             // 1000, 1250, 1500 and 1750.
             {{1000, true, true}, {1100, false, true}, {1240, false, true}, {1260, false, true}, {1499, false, true},
              {1520, false, true}, {1760, false, true}, {2010, false, false}, {2300, false, false}},
             {key(1000, "fire", "x", 88, true), key(1000, "fire", "x", 88, false), key(1260, "fire", "x", 88, true),
              key(1260, "fire", "x", 88, false), key(1520, "fire", "x", 88, true), key(1520, "fire", "x", 88, false),
              key(1760, "fire", "x", 88, true), key(1760, "fire", "x", 88, false)}},
        Case{"RepeatCatchesUpWhenTheIntervalIsShorterThanAFrame", input("f", ActionMode::repeat, {keys({70})}, 20),
             {{0, true, true}, {50, false, true}, {60, false, false}},
             {key(0, "f", "f", 70, true), key(0, "f", "f", 70, false), key(50, "f", "f", 70, true),
              key(50, "f", "f", 70, false), key(50, "f", "f", 70, true), key(50, "f", "f", 70, false)}},
        Case{"RepeatWithoutTheEndPoseIsOnePress", fire, {{0, true, false}, {300, false, true}},
             {key(0, "fire", "x", 88, true), key(0, "fire", "x", 88, false)}},
        Case{"RepeatStopsWhenTrackingIsLost", fire, {{0, true, true}, {250, false, true, false}, {500, false, true}},
             {key(0, "fire", "x", 88, true), key(0, "fire", "x", 88, false)}},
        Case{"NoKeyboardActionsNothingPrinted", input("quiet", ActionMode::hold, {}), {{0, true, true}, {40, false, false}},
             {}}),
    [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(Performer, AKeyHeldByOneInputIsNotReleasedByAnother) {
    Configuration configuration;
    configuration.inputs = {input("run", ActionMode::hold, {keys({16})}),
                            input("shout", ActionMode::single_press, {keys({16, 65})})};
    Printed printed;
    KeyboardPerformer performer(configuration, *printed.output);
    const std::size_t run = 0;
    const std::size_t shout = 1;
    const bool both[] = {true, false};
    performer.perform(KeyFrame{0, std::span(&run, 1), both, true});
    performer.perform(KeyFrame{33, std::span(&shout, 1), both, true});
    const bool none[] = {false, false};
    performer.perform(KeyFrame{66, {}, none, true});
    EXPECT_EQ(printed.lines, (std::vector<std::string>{key(0, "run", "shift", 16, true), key(33, "shout", "a", 65, true),
                                                        key(33, "shout", "a", 65, false),
                                                        key(66, "run", "shift", 16, false)}));
    EXPECT_EQ(performer.keys_down(), 0u);
}

TEST(Performer, ReleaseAllAndReloadLetEveryHeldKeyGo) {
    Configuration configuration;
    configuration.inputs = {hold_left, input("right", ActionMode::hold, {keys({39})})};
    Printed printed;
    KeyboardPerformer performer(configuration, *printed.output);
    const std::size_t both_events[] = {0, 1};
    const bool active[] = {true, true};
    performer.perform(KeyFrame{10, both_events, active, true});
    EXPECT_EQ(performer.keys_down(), 2u);
    performer.release_all(20);
    EXPECT_EQ(performer.keys_down(), 0u);
    performer.perform(KeyFrame{30, both_events, active, true});
    performer.reload(configuration);
    EXPECT_EQ(performer.keys_down(), 0u);
    EXPECT_EQ(printed.lines,
              (std::vector<std::string>{key(10, "left", "left", 37, true), key(10, "right", "right", 39, true),
                                        key(20, "left", "left", 37, false), key(20, "right", "right", 39, false),
                                        key(30, "left", "left", 37, true), key(30, "right", "right", 39, true),
                                        key(30, "left", "left", 37, false), key(30, "right", "right", 39, false)}));
}

// An output that reaches the desktop but has no counterpart for some keys and characters.
class Narrow final : public KeyOutput {
public:
    const char* name() const noexcept override { return "narrow"; }
    bool reaches_desktop() const noexcept override { return true; }
    bool sends(const KeyInfo& k) const noexcept override { return k.code != 22; }
    bool types(char32_t c) const noexcept override { return c < 0x80; }
    void key(const KeySource&, const KeyInfo& k, bool down) noexcept override {
        sent.push_back(std::string(k.name) + (down ? " down" : " up"));
    }
    void text(const KeySource&, const PreparedText& t) noexcept override { sent.push_back(t.utf8); }
    std::vector<std::string> sent;
};

TEST(Performer, KeysWithoutCounterpartAreReportedOnceAndSkipped) {
    Configuration configuration;
    configuration.inputs = {input("a", ActionMode::single_press, {keys({22, 65}), keys({22}), text("é")}),
                            input("b", ActionMode::single_press, {keys({22})})};
    Narrow narrow;
    KeyboardPerformer performer(configuration, narrow);
    EXPECT_EQ(performer.skipped(),
              (std::vector<std::string>{"key \"ime_on\" (22) has no counterpart on narrow; it is skipped",
                                        "input \"a\": text \"é\" has characters narrow cannot type; they are skipped"}));
    const std::size_t a = 0;
    const bool active[] = {false, false};
    performer.perform(KeyFrame{0, std::span(&a, 1), active, true});
    EXPECT_EQ(narrow.sent, (std::vector<std::string>{"a down", "a up", "é"}));
}

TEST(Performer, SystemShortcutsAreRefusedOnTheDesktopUnlessAllowed) {
    Configuration configuration;
    configuration.inputs = {input("jump", ActionMode::single_press, {keys({38})}),
                            input("switch", ActionMode::single_press, {keys({18, 9})})};
    Narrow narrow;
    try {
        KeyboardPerformer refused(configuration, narrow);
        FAIL() << "alt+tab performed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "input \"switch\" has the system shortcut alt+tab; refusing to perform it without "
                     "--allow-system-shortcuts");
    }
    EXPECT_NO_THROW(KeyboardPerformer(configuration, narrow, true));
    Printed printed;  // printing reaches no desktop
    EXPECT_NO_THROW(KeyboardPerformer(configuration, *printed.output));
}

}  // namespace
}  // namespace orv::host::test
