#include <stdexcept>

#include "host/profile/focused_window.hpp"

namespace orv::host {

std::unique_ptr<FocusedWindow> open_focused_window() {
    throw std::runtime_error("this orv follows the focused program on X11 and Windows, and was built without X11 "
                             "(libx11-dev); its profile's \"programs\" cannot be followed");
}

}  // namespace orv::host
