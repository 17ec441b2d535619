#include "host/profile/program_choice.hpp"

namespace orv::host {

ProgramChoice choose_program(const Profile& profile, const WindowClass& focused) {
    for (const ProgramConfiguration& program : profile.programs) {
        if (same_window_class(program.window_class, focused.name) || same_window_class(program.window_class, focused.instance)) {
            return {program.configuration_path, program.window_class, program.window_class + " is focused"};
        }
    }
    const std::string& shown = !focused.name.empty() ? focused.name : focused.instance;
    return {profile.configuration_path, "",
            shown.empty() ? "no window is focused" : shown + " is focused, which the profile does not list"};
}

}  // namespace orv::host
