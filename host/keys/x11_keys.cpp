// The X back end: keys and text through XTest, by libxdo (the library behind xdotool). libxdo finds the
// keycode and modifiers of a keysym in the server's current keymap. A character the keymap lacks gets a
// spare keycode (one without keysyms) of its own, bound for as long as the output lives and unbound at
// its end: unlike rebinding one scratch keycode per keystroke, a mapping never changes while key events
// that use it may still be on their way to a client, so every client reads the right character.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/keys/key_output.hpp"

extern "C" {
#include <xdo.h>
}
namespace orv::host {
namespace {

// Before the spare keycodes are unbound at the end, clients get this long to take in the last keys.
constexpr useconds_t unbind_grace_us = 500000;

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
        find_spare_keycodes();
    }
    ~X11Output() override {
        Display* display = xdo_->xdpy;
        XSync(display, False);
        if (!bound_.empty()) {
            usleep(unbind_grace_us);
            for (const auto& [keysym, keycode] : bound_) {
                KeySym none = NoSymbol;
                XChangeKeyboardMapping(display, keycode, 1, &none, 1);
            }
            XSync(display, False);
        }
        xdo_free(xdo_);
    }
    X11Output(const X11Output&) = delete;
    X11Output& operator=(const X11Output&) = delete;

    const char* name() const noexcept override { return "x11"; }
    bool reaches_desktop() const noexcept override { return true; }
    bool sends(const KeyInfo& key) const noexcept override { return key.keysym != 0; }
    bool types(char32_t c) const noexcept override { return c >= 0x20 || c == U'\n' || c == U'\t' || c == U'\b'; }

    void key(const KeySource&, const KeyInfo& key, bool down) noexcept override {
        send(key.keysym, down);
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
            send(keysym, true);
            send(keysym, false);
        }
        XSync(xdo_->xdpy, False);
    }

private:
    // A keysym in the keymap goes through libxdo by name (it adds the modifiers its level needs); any other
    // goes on a spare keycode bound to it.
    void send(KeySym keysym, bool down) noexcept {
        if (XKeysymToKeycode(xdo_->xdpy, keysym) != 0 && bound_.find(keysym) == bound_.end()) {
            if (const char* name = XKeysymToString(keysym)) {
                if (down) {
                    xdo_send_keysequence_window_down(xdo_, CURRENTWINDOW, name, 0);
                } else {
                    xdo_send_keysequence_window_up(xdo_, CURRENTWINDOW, name, 0);
                }
                return;
            }
        }
        const KeyCode keycode = spare_keycode(keysym);
        if (keycode == 0) return;
        charcodemap_t key{};
        key.code = keycode;
        key.symbol = keysym;
        xdo_send_keysequence_window_list_do(xdo_, CURRENTWINDOW, &key, 1, down ? 1 : 0, nullptr, 0);
    }

    KeyCode spare_keycode(KeySym keysym) noexcept {
        const auto it = bound_.find(keysym);
        if (it != bound_.end()) return it->second;
        if (spare_.empty()) return 0;
        // With every spare keycode taken, the one bound longest ago is bound again.
        const KeyCode keycode = spare_[next_spare_ % spare_.size()];
        ++next_spare_;
        for (auto b = bound_.begin(); b != bound_.end(); ++b) {
            if (b->second == keycode) {
                bound_.erase(b);
                break;
            }
        }
        KeySym symbols[1] = {keysym};
        XChangeKeyboardMapping(xdo_->xdpy, keycode, 1, symbols, 1);
        XSync(xdo_->xdpy, False);
        try {
            bound_.emplace(keysym, keycode);
        } catch (...) {
        }
        return keycode;
    }

    void find_spare_keycodes() {
        Display* display = xdo_->xdpy;
        int low = 0;
        int high = 0;
        XDisplayKeycodes(display, &low, &high);
        int per_keycode = 0;
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per_keycode);
        if (map == nullptr) return;
        // From the top: the highest keycodes are the least likely to be on a real keyboard.
        for (int code = high; code >= low; --code) {
            bool empty = true;
            for (int level = 0; level < per_keycode; ++level) {
                empty = empty && map[(code - low) * per_keycode + level] == NoSymbol;
            }
            if (empty) spare_.push_back(static_cast<KeyCode>(code));
        }
        XFree(map);
    }

    xdo_t* xdo_ = nullptr;
    std::vector<KeyCode> spare_;
    std::size_t next_spare_ = 0;
    std::map<KeySym, KeyCode> bound_;
};

}  // namespace

std::unique_ptr<KeyOutput> x11_key_output() { return std::make_unique<X11Output>(); }

}  // namespace orv::host
