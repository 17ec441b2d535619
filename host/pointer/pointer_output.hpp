// Where pointer moves and buttons go: the back ends behind `--pointer` (print, x11, sendinput, uinput, none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys/key_output.hpp"
#include "host/profile/profile.hpp"

namespace orv::host {

class PointerOutput {
public:
    virtual ~PointerOutput() = default;
    virtual const char* name() const noexcept = 0;
    // The pointer at (x, y), fractions of the screen from its top left corner, both 0 to 1.
    virtual void move(std::int64_t t_ms, double x, double y) noexcept = 0;
    virtual void button(std::int64_t t_ms, PointerButton button, bool down) noexcept = 0;
    // Lines of scrolling, positive downwards.
    virtual void scroll(std::int64_t t_ms, int lines) noexcept = 0;
};

// The names `--pointer` accepts.
const std::vector<std::string>& pointer_output_names();
// Opens a back end by name ("none" gives null); throws std::runtime_error with the reason when it cannot.
std::unique_ptr<PointerOutput> open_pointer_output(std::string_view name, LineSink print_lines);

// The print back end: {"t_ms":T,"pointer":{"x":X,"y":Y}} per move (to four decimals, repeats left out),
// {"t_ms":T,"button":NAME,"down":BOOL} per button and {"t_ms":T,"scroll":LINES}.
std::unique_ptr<PointerOutput> print_pointer_output(LineSink lines);
// The X back end (XTest through libxdo) on the display named by DISPLAY.
std::unique_ptr<PointerOutput> x11_pointer_output();
// The Windows back end (SendInput), absolute over the virtual desktop.
std::unique_ptr<PointerOutput> sendinput_pointer_output();
// The Linux back end: a virtual mouse through uinput (libevdev), moved by relative steps.
std::unique_ptr<PointerOutput> uinput_pointer_output();

}  // namespace orv::host
