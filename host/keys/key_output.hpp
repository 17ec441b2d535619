// Where performed keys go: the back ends behind `--keys` (x11, uinput, print, none; on Windows sendinput,
// print, none).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys/key_map.hpp"

namespace orv::host {

// A text action made ready to type: its UTF-8, its characters as the library decodes them (UTF-16) and
// the JSON string literal that the print back end writes.
struct PreparedText {
    std::string utf8;
    std::u16string units;
    std::string json;
};

// Who pressed a key and when: the frame's time and the input's id as a JSON string literal.
struct KeySource {
    std::int64_t t_ms = 0;
    std::string_view input_json;
};

class KeyOutput {
public:
    virtual ~KeyOutput() = default;
    // The back end's name as `--keys` spells it.
    virtual const char* name() const noexcept = 0;
    // Whether keys reach the desktop (then the performer refuses system shortcuts unless allowed).
    virtual bool reaches_desktop() const noexcept = 0;
    // Whether the key can be sent at all; keys that cannot are reported once and skipped.
    virtual bool sends(const KeyInfo& key) const noexcept = 0;
    // Whether a character (a Unicode code point) can be typed; others are reported once and skipped.
    virtual bool types(char32_t character) const noexcept = 0;
    virtual void key(const KeySource& source, const KeyInfo& key, bool down) noexcept = 0;
    virtual void text(const KeySource& source, const PreparedText& text) noexcept = 0;
};

// Receives each line of the print back end (without its line feed).
using LineSink = std::function<void(std::string_view line)>;

// The names `--keys` accepts.
const std::vector<std::string>& key_output_names();
// Whether the back end of that name sends keys to the desktop (x11, uinput, sendinput).
bool key_output_reaches_desktop(std::string_view name) noexcept;
// Opens a back end by name; throws std::runtime_error with the reason when it cannot be opened (no X
// display, /dev/uinput not writable). `print_lines` receives the print back end's lines.
std::unique_ptr<KeyOutput> open_key_output(std::string_view name, LineSink print_lines);

// The print back end: {"t_ms":T,"input":ID,"key":NAME,"code":VK,"down":BOOL} per key down or up and
// {"t_ms":T,"input":ID,"text":TEXT} per text.
std::unique_ptr<KeyOutput> print_key_output(LineSink lines);
// The X back end (XTest through libxdo) on the display named by DISPLAY.
std::unique_ptr<KeyOutput> x11_key_output();
// The uinput back end: a virtual keyboard through libevdev.
std::unique_ptr<KeyOutput> uinput_key_output();
// The Windows back end: SendInput.
std::unique_ptr<KeyOutput> sendinput_key_output();

}  // namespace orv::host
