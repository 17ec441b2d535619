// Which configuration a profile uses for the focused program: the first of its "programs" whose class
// names the focused window (either of the window's two class names, in any case), else its own
// configuration. A decision over names only; focused_window.hpp finds the names on a desktop.
#pragma once

#include <string>

#include "host/profile/profile.hpp"

namespace orv::host {

// The two names X11 gives a window's class (WM_CLASS): its instance ("Navigator") and its class
// ("firefox"); on Windows the program's file name without its extension ("notepad") and with it
// ("notepad.exe"). Both empty when no window is focused or it has no class.
struct WindowClass {
    std::string instance;
    std::string name;
};

struct ProgramChoice {
    std::string configuration_path;
    std::string program;  // the listed class that matched; empty for the profile's own configuration
    std::string why;      // in words, for the page and the log
};

ProgramChoice choose_program(const Profile& profile, const WindowClass& focused);

}  // namespace orv::host
