// The configuration a profile chooses for the focused window's class, without a desktop.
#include "host/profile/program_choice.hpp"

#include <gtest/gtest.h>

#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

TEST(ProgramChoice, TheFirstListedClassOfTheFocusedWindowChoosesElseTheProfilesOwn) {
    const std::string text = R"({ "profile": 1, "configuration": "default.json", "programs": [
        { "class": "firefox", "configuration": "browse.json" },
        { "class": "mpv", "configuration": "../films/watch.json" },
        { "class": "Navigator", "configuration": "never.json" } ] })";
    const Profile profile = parse_profile("/p/profiles/desk.json", text, "");
    ASSERT_EQ(profile.programs.size(), 3u);
    struct Case {
        WindowClass focused;
        const char* configuration;
        const char* program;
        const char* why;
    };
    for (const Case& c : {
             Case{{"Navigator", "firefox"}, "/p/profiles/browse.json", "firefox", "firefox is focused"},
             Case{{"navigator", "Firefox"}, "/p/profiles/browse.json", "firefox", "firefox is focused"},  // any case
             Case{{"mpv", "mpv"}, "/p/films/watch.json", "mpv", "mpv is focused"},
             Case{{"Navigator", "other"}, "/p/profiles/never.json", "Navigator", "Navigator is focused"},  // the instance
             Case{{"xterm", "XTerm"}, "/p/profiles/default.json", "", "XTerm is focused, which the profile does not list"},
             Case{{"", ""}, "/p/profiles/default.json", "", "no window is focused"},
             Case{{"firefox-esr", "firefox-esr"}, "/p/profiles/default.json", "",
                  "firefox-esr is focused, which the profile does not list"},  // whole names only
         }) {
        const ProgramChoice choice = choose_program(profile, c.focused);
        EXPECT_EQ(choice.configuration_path, c.configuration) << c.focused.name;
        EXPECT_EQ(choice.program, c.program) << c.focused.name;
        EXPECT_EQ(choice.why, c.why) << c.focused.name;
    }
}

}  // namespace
}  // namespace orv::host::test
