// The uinput pointer output: why it cannot start where /dev/uinput is closed to this user, and, where it is
// open, what its virtual device reports, read back through the device's event node as a desktop reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/pointer/pointer_output.hpp"
#include "pointer_fixture.hpp"
#include "support/tool_run.hpp"

namespace orv::host::test {
namespace {

// The event node of the input device called `name`, or "" when there is none.
std::string event_node(const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/input", error)) {
        const std::string node = entry.path().filename().string();
        if (!node.starts_with("event")) continue;
        std::string text;
        std::getline(std::ifstream(entry.path() / "device" / "name"), text);
        if (text == name) return "/dev/input/" + node;
    }
    return "";
}

TEST(UinputPointer, SaysWhyItCannotOpenTheDevice) {
    const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "/dev/uinput is writable here, so the refusal cannot be seen";
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orv_uinput_pointer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "hands.json") << raised_hands;
    std::ofstream(folder / "game.profile.json")
        << R"({ "profile": 1, "configuration": "hands.json", "pointer": { "source": "nose" } })";
    const RunResult r = run_orv("replay --keys none --pointer uinput " + (folder / "game.profile.json").string() +
                                " " + source_path("examples/platformer/jump.jsonl"));
    std::filesystem::remove_all(folder);
    EXPECT_EQ(r.status, 1);
#ifdef ORV_HAVE_UINPUT_KEYS
    EXPECT_EQ(r.err.rfind("orv: --pointer uinput: cannot open /dev/uinput: ", 0), 0u) << r.err;
#else
    EXPECT_EQ(r.err, "orv: --pointer uinput: this orv was built without the uinput pointer (it needs libevdev)\n");
#endif
    EXPECT_EQ(r.out, "");
}

TEST(UinputPointer, TheDeviceReportsPlacesButtonsAndWheel) {
#ifndef ORV_HAVE_UINPUT_KEYS
    GTEST_SKIP() << "this orv was built without the uinput pointer (it needs libevdev)";
#endif
    const int probe = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK);
    if (probe < 0) GTEST_SKIP() << "/dev/uinput cannot be opened here (" << std::strerror(errno) << ")";
    ::close(probe);
    std::unique_ptr<PointerOutput> output = open_pointer_output("uinput", [](std::string_view) {});
    std::string node;
    for (int tries = 0; tries < 100 && node.empty(); ++tries) {
        node = event_node("orv virtual pointer");
        if (node.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(node.empty()) << "no input device named \"orv virtual pointer\" appeared";
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {  // udev may still be setting the node's access
        fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) GTEST_SKIP() << node << " cannot be read here (" << std::strerror(errno) << ")";

    output->move(0, 0.25, 1.0);
    output->button(0, PointerButton::left, true);
    output->move(0, 0.25, 1.0);  // no change: nothing sent
    output->scroll(0, 2);        // two lines down: the wheel turns towards the user
    output->move(0, 2.0, -1.0);  // off the screen: held at its edges
    output->button(0, PointerButton::left, false);
    output->button(0, PointerButton::right, true);
    output->button(0, PointerButton::right, false);

    std::vector<std::string> events;
    pollfd wait{fd, POLLIN, 0};
    while (events.size() < 10 && ::poll(&wait, 1, 1000) > 0) {
        input_event e{};
        while (::read(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
            if (e.type == EV_SYN) continue;
            events.push_back(std::to_string(e.type) + " " + std::to_string(e.code) + " " + std::to_string(e.value));
        }
    }
    ::close(fd);
    const auto event = [](int type, int code, int value) {
        return std::to_string(type) + " " + std::to_string(code) + " " + std::to_string(value);
    };
    EXPECT_EQ(events, (std::vector<std::string>{
                          event(EV_ABS, ABS_X, 16384), event(EV_ABS, ABS_Y, 65535), event(EV_KEY, BTN_LEFT, 1),
                          event(EV_REL, REL_WHEEL, -2), event(EV_ABS, ABS_X, 65535), event(EV_ABS, ABS_Y, 0),
                          event(EV_KEY, BTN_LEFT, 0), event(EV_KEY, BTN_RIGHT, 1), event(EV_KEY, BTN_RIGHT, 0)}));
}

}  // namespace
}  // namespace orv::host::test
