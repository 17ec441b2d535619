#include "host/pointer/pointer_output.hpp"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace orv::host {
namespace {

using Line = nlohmann::ordered_json;

class PrintPointer final : public PointerOutput {
public:
    explicit PrintPointer(LineSink lines) : lines_(std::move(lines)) {}
    const char* name() const noexcept override { return "print"; }
    void move(std::int64_t t_ms, double x, double y) noexcept override {
        const double rx = std::round(x * 10000.0) / 10000.0;
        const double ry = std::round(y * 10000.0) / 10000.0;
        if (moved_ && rx == x_ && ry == y_) return;
        moved_ = true;
        x_ = rx;
        y_ = ry;
        emit(Line{{"t_ms", t_ms}, {"pointer", {{"x", rx}, {"y", ry}}}});
    }
    void button(std::int64_t t_ms, PointerButton button, bool down) noexcept override {
        emit(Line{{"t_ms", t_ms}, {"button", button_name(button)}, {"down", down}});
    }
    void scroll(std::int64_t t_ms, int lines) noexcept override { emit(Line{{"t_ms", t_ms}, {"scroll", lines}}); }

private:
    void emit(const Line& line) noexcept {
        try {
            lines_(line.dump());
        } catch (...) {
            // A sink that cannot take a line loses it; the host goes on.
        }
    }
    LineSink lines_;
    bool moved_ = false;
    double x_ = 0.0;
    double y_ = 0.0;
};

}  // namespace

const std::vector<std::string>& pointer_output_names() {
    // Every back end of the platform, built or not, so that one left out of this build says why.
#ifdef _WIN32
    static const std::vector<std::string> names = {"print", "sendinput", "none"};
#else
    static const std::vector<std::string> names = {"print", "x11", "uinput", "none"};
#endif
    return names;
}

std::unique_ptr<PointerOutput> print_pointer_output(LineSink lines) {
    return std::make_unique<PrintPointer>(std::move(lines));
}

#ifndef ORV_HAVE_X11_POINTER
std::unique_ptr<PointerOutput> x11_pointer_output() {
    throw std::runtime_error("--pointer x11: this orv was built without X11 (needs libxdo and X11)");
}
#endif
#ifndef ORV_HAVE_SENDINPUT_POINTER
std::unique_ptr<PointerOutput> sendinput_pointer_output() {
    throw std::runtime_error("--pointer sendinput: only the Windows orv has SendInput");
}
#endif
#ifndef ORV_HAVE_UINPUT_POINTER
std::unique_ptr<PointerOutput> uinput_pointer_output() {
    throw std::runtime_error("--pointer uinput: this orv was built without the uinput pointer (it needs libevdev)");
}
#endif

std::unique_ptr<PointerOutput> open_pointer_output(std::string_view name, LineSink print_lines) {
    if (name == "print") return print_pointer_output(std::move(print_lines));
    if (name == "x11") return x11_pointer_output();
    if (name == "sendinput") return sendinput_pointer_output();
    if (name == "uinput") return uinput_pointer_output();
    if (name == "none") return nullptr;
    throw std::runtime_error("--pointer: unknown output \"" + std::string(name) + "\"");
}

}  // namespace orv::host
