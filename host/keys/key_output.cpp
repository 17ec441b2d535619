#include "host/keys/key_output.hpp"

#include <stdexcept>
#include <utility>

namespace orv::host {
namespace {

class NoOutput final : public KeyOutput {
public:
    const char* name() const noexcept override { return "none"; }
    bool reaches_desktop() const noexcept override { return false; }
    bool sends(const KeyInfo&) const noexcept override { return true; }
    bool types(char32_t) const noexcept override { return true; }
    void key(const KeySource&, const KeyInfo&, bool) noexcept override {}
    void text(const KeySource&, const PreparedText&) noexcept override {}
};

}  // namespace

const std::vector<std::string>& key_output_names() {
#ifdef ORV_HAVE_SENDINPUT_KEYS
    static const std::vector<std::string> names{"sendinput", "print", "none"};
#else
    static const std::vector<std::string> names{"x11", "uinput", "print", "none"};
#endif
    return names;
}

bool key_output_reaches_desktop(std::string_view name) noexcept {
    return name == "x11" || name == "uinput" || name == "sendinput";
}

std::unique_ptr<KeyOutput> open_key_output(std::string_view name, LineSink print_lines) {
    if (name == "print") return print_key_output(std::move(print_lines));
    if (name == "none") return std::make_unique<NoOutput>();
#ifdef ORV_HAVE_SENDINPUT_KEYS
    if (name == "sendinput") return sendinput_key_output();
    throw std::runtime_error("unknown key output \"" + std::string(name) + "\" (sendinput, print, none)");
#else
#ifdef ORV_HAVE_X11_KEYS
    if (name == "x11") return x11_key_output();
#else
    if (name == "x11") throw std::runtime_error("this orv was built without x11 keys (it needs libxdo and X11)");
#endif
#ifdef ORV_HAVE_UINPUT_KEYS
    if (name == "uinput") return uinput_key_output();
#else
    if (name == "uinput") throw std::runtime_error("this orv was built without uinput keys (it needs libevdev)");
#endif
    throw std::runtime_error("unknown key output \"" + std::string(name) + "\" (x11, uinput, print, none)");
#endif
}

}  // namespace orv::host
