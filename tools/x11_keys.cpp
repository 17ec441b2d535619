// The X back end: keys and text through XTest, by libxdo (the library behind xdotool). libxdo finds the
// keycode and modifiers of a keysym in the server's current keymap and, for a character the keymap
// lacks, binds it to a spare keycode for the keystroke, so any Unicode character can be typed.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "key_output.hpp"

extern "C" {
#include <xdo.h>
}
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace orv::tools {
namespace {

// Keystrokes on a keycode bound for the moment wait this long before the binding is undone, so that
// clients have read the new mapping when the key event reaches them.
constexpr useconds_t rebound_key_delay_us = 20000;

// Keysym of a Unicode character: Latin-1 keysyms equal their code point, the rest use the Unicode range.
KeySym character_keysym(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<KeySym>(c);
    switch (c) {
        case U'\n': return XK_Return;
        case U'\t': return XK_Tab;
        case U'\b': return XK_BackSpace;
        default: return static_cast<KeySym>(0x01000000u | static_cast<std::uint32_t>(c));
    }
}

class X11Output final : public KeyOutput {
public:
    X11Output() {
        const char* display_name = std::getenv("DISPLAY");
        if (display_name == nullptr || *display_name == '\0') {
            throw std::runtime_error("--keys x11: DISPLAY is not set (no X display to send keys to)");
        }
        Display* display = XOpenDisplay(display_name);
        if (display == nullptr) {
            throw std::runtime_error(std::string("--keys x11: cannot open the X display \"") + display_name + "\"");
        }
        xdo_ = xdo_new_with_opened_display(display, display_name, 1);
        if (xdo_ == nullptr) {
            XCloseDisplay(display);
            throw std::runtime_error(std::string("--keys x11: the X display \"") + display_name +
                                     "\" offers no XTEST extension");
        }
    }
    ~X11Output() override {
        XSync(xdo_->xdpy, False);
        xdo_free(xdo_);
    }
    X11Output(const X11Output&) = delete;
    X11Output& operator=(const X11Output&) = delete;

    const char* name() const noexcept override { return "x11"; }
    bool reaches_desktop() const noexcept override { return true; }
    bool sends(const KeyInfo& key) const noexcept override { return key.keysym != 0; }
    bool types(char32_t c) const noexcept override { return c >= 0x20 || c == U'\n' || c == U'\t' || c == U'\b'; }

    void key(const KeySource&, const KeyInfo& key, bool down) noexcept override {
        const char* sym = XKeysymToString(key.keysym);
        if (sym == nullptr) return;
        const useconds_t delay = bound(key.keysym) ? 0 : rebound_key_delay_us;
        if (down) {
            xdo_send_keysequence_window_down(xdo_, CURRENTWINDOW, sym, delay);
        } else {
            xdo_send_keysequence_window_up(xdo_, CURRENTWINDOW, sym, delay);
        }
        XSync(xdo_->xdpy, False);
    }

    void text(const KeySource&, const PreparedText& text) noexcept override {
        const std::u16string& units = text.units;
        for (std::size_t i = 0; i < units.size(); ++i) {
            char32_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
            }
            if (!types(c)) continue;
            const KeySym keysym = character_keysym(c);
            const char* sym = XKeysymToString(keysym);
            if (sym == nullptr) continue;
            // Press and release each wait half the delay.
            xdo_send_keysequence_window(xdo_, CURRENTWINDOW, sym, bound(keysym) ? 0 : 2 * rebound_key_delay_us);
        }
        XSync(xdo_->xdpy, False);
    }

private:
    bool bound(KeySym keysym) const noexcept { return XKeysymToKeycode(xdo_->xdpy, keysym) != 0; }

    xdo_t* xdo_ = nullptr;
};

}  // namespace

std::unique_ptr<KeyOutput> x11_key_output() { return std::make_unique<X11Output>(); }

}  // namespace orv::tools
