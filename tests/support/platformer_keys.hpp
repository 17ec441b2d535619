// What the platformer example (examples/platformer) presses for each of its sessions: the key lines of
// `orv replay --keys print` and the key events an X client receives from `orv replay --keys x11`.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace orv::host::test {

struct PlatformerKeys {
    std::string name;
    std::string session;  // under examples/platformer/
    std::vector<std::string> printed;
    std::vector<std::string> received;  // "press KEYSYM" / "release KEYSYM"
};

inline void PrintTo(const PlatformerKeys& c, std::ostream* os) { *os << c.name; }

inline std::string printed_key(std::int64_t t, const std::string& input, const std::string& key, int code, bool down) {
    return "{\"t_ms\":" + std::to_string(t) + ",\"input\":\"" + input + "\",\"key\":\"" + key +
           "\",\"code\":" + std::to_string(code) + ",\"down\":" + (down ? "true" : "false") + "}";
}

inline std::vector<std::string> printed_tap(std::int64_t t, const std::string& input, const std::string& key, int code) {
    return {printed_key(t, input, key, code, true), printed_key(t, input, key, code, false)};
}

inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<std::string> received_tap(const std::string& keysym) {
    return {"press " + keysym, "release " + keysym};
}

inline const std::vector<PlatformerKeys>& platformer_keys() {
    static const std::vector<PlatformerKeys> cases{
        // Single press: the jump fires once and taps Up.
        {"SinglePressJump", "jump.jsonl", printed_tap(1667, "jump", "up", 38), received_tap("Up")},
        // Hold: Left goes down when the lean fires and comes up when it ends, then the same for Right.
        {"HoldLeanLeftThenRight", "lean.jsonl",
         {printed_key(1900, "lean_left", "left", 37, true), printed_key(2933, "lean_left", "left", 37, false),
          printed_key(3500, "lean_right", "right", 39, true), printed_key(4533, "lean_right", "right", 39, false)},
         {"press Left", "release Left", "press Right", "release Right"}},
        // Repeat: active from 1767 to the last active frame at 2833, every 250 ms:
        // 1 + floor((2833 - 1767) / 250) = 5 taps of X, at the first frames at or after each due time.
        {"RepeatFire", "fire.jsonl",
         printed_tap(1767, "fire", "x", 88) + printed_tap(2033, "fire", "x", 88) + printed_tap(2267, "fire", "x", 88) +
             printed_tap(2533, "fire", "x", 88) + printed_tap(2767, "fire", "x", 88),
         received_tap("x") + received_tap("x") + received_tap("x") + received_tap("x") + received_tap("x")},
        // Text: Enter, the text with its non-ASCII characters, Enter. libxdo types "!" with Shift on a US
        // keymap and lets Shift go before the key, which then reads as the unshifted "1".
        {"TextCheer", "cheer.jsonl",
         printed_tap(1767, "cheer", "enter", 13) +
             std::vector<std::string>{"{\"t_ms\":1767,\"input\":\"cheer\",\"text\":\"¡olé!\"}"} +
             printed_tap(1767, "cheer", "enter", 13),
         received_tap("Return") + received_tap("exclamdown") + received_tap("o") + received_tap("l") +
             received_tap("eacute") +
             std::vector<std::string>{"press Shift_L", "press exclam", "release Shift_L", "release 1"} +
             received_tap("Return")},
    };
    return cases;
}

}  // namespace orv::host::test
