// The uinput back end: a virtual keyboard made with libevdev's uinput helper, for Wayland sessions and
// consoles. It sends key codes, which the desktop turns into characters through its own layout, so text
// is typed for a US layout and only in printable ASCII.
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>

#include "host/keys/key_output.hpp"

namespace orv::host {
namespace {

struct TypedKey {
    std::uint16_t code = 0;
    bool shift = false;
};

// US layout: the key and shift state that give each printable ASCII character (0x20 to 0x7E).
constexpr std::array<TypedKey, 95> us_ascii{{
    {KEY_SPACE, false},      {KEY_1, true},          {KEY_APOSTROPHE, true}, {KEY_3, true},
    {KEY_4, true},           {KEY_5, true},          {KEY_7, true},          {KEY_APOSTROPHE, false},
    {KEY_9, true},           {KEY_0, true},          {KEY_8, true},          {KEY_EQUAL, true},
    {KEY_COMMA, false},      {KEY_MINUS, false},     {KEY_DOT, false},       {KEY_SLASH, false},
    {KEY_0, false},          {KEY_1, false},         {KEY_2, false},         {KEY_3, false},
    {KEY_4, false},          {KEY_5, false},         {KEY_6, false},         {KEY_7, false},
    {KEY_8, false},          {KEY_9, false},         {KEY_SEMICOLON, true},  {KEY_SEMICOLON, false},
    {KEY_COMMA, true},       {KEY_EQUAL, false},     {KEY_DOT, true},        {KEY_SLASH, true},
    {KEY_2, true},           {KEY_A, true},          {KEY_B, true},          {KEY_C, true},
    {KEY_D, true},           {KEY_E, true},          {KEY_F, true},          {KEY_G, true},
    {KEY_H, true},           {KEY_I, true},          {KEY_J, true},          {KEY_K, true},
    {KEY_L, true},           {KEY_M, true},          {KEY_N, true},          {KEY_O, true},
    {KEY_P, true},           {KEY_Q, true},          {KEY_R, true},          {KEY_S, true},
    {KEY_T, true},           {KEY_U, true},          {KEY_V, true},          {KEY_W, true},
    {KEY_X, true},           {KEY_Y, true},          {KEY_Z, true},          {KEY_LEFTBRACE, false},
    {KEY_BACKSLASH, false},  {KEY_RIGHTBRACE, false}, {KEY_6, true},         {KEY_MINUS, true},
    {KEY_GRAVE, false},      {KEY_A, false},         {KEY_B, false},         {KEY_C, false},
    {KEY_D, false},          {KEY_E, false},         {KEY_F, false},         {KEY_G, false},
    {KEY_H, false},          {KEY_I, false},         {KEY_J, false},         {KEY_K, false},
    {KEY_L, false},          {KEY_M, false},         {KEY_N, false},         {KEY_O, false},
    {KEY_P, false},          {KEY_Q, false},         {KEY_R, false},         {KEY_S, false},
    {KEY_T, false},          {KEY_U, false},         {KEY_V, false},         {KEY_W, false},
    {KEY_X, false},          {KEY_Y, false},         {KEY_Z, false},         {KEY_LEFTBRACE, true},
    {KEY_BACKSLASH, true},   {KEY_RIGHTBRACE, true}, {KEY_GRAVE, true},
}};

TypedKey typed_key(char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return us_ascii[c - 0x20];
    if (c == U'\n') return {KEY_ENTER, false};
    if (c == U'\t') return {KEY_TAB, false};
    if (c == U'\b') return {KEY_BACKSPACE, false};
    return {};
}

class UinputOutput final : public KeyOutput {
public:
    UinputOutput() {
        libevdev* device = libevdev_new();
        if (device == nullptr) throw std::runtime_error("--keys uinput: out of memory");
        libevdev_set_name(device, "orv virtual keyboard");
        libevdev_enable_event_type(device, EV_KEY);
        for (const KeyInfo& row : key_map()) {
            if (row.evdev != 0) libevdev_enable_event_code(device, EV_KEY, row.evdev, nullptr);
        }
        const int rc = libevdev_uinput_create_from_device(device, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput_);
        libevdev_free(device);
        if (rc < 0) {
            throw std::runtime_error(std::string("--keys uinput: cannot open /dev/uinput: ") + std::strerror(-rc) +
                                     " (load the uinput module and give this user write access to /dev/uinput,"
                                     " for example through the input group)");
        }
    }
    ~UinputOutput() override { libevdev_uinput_destroy(uinput_); }
    UinputOutput(const UinputOutput&) = delete;
    UinputOutput& operator=(const UinputOutput&) = delete;

    const char* name() const noexcept override { return "uinput"; }
    bool reaches_desktop() const noexcept override { return true; }
    bool sends(const KeyInfo& key) const noexcept override { return key.evdev != 0; }
    bool types(char32_t c) const noexcept override { return typed_key(c).code != 0; }

    void key(const KeySource&, const KeyInfo& key, bool down) noexcept override { send(key.evdev, down); }

    void text(const KeySource&, const PreparedText& text) noexcept override {
        for (const char16_t unit : text.units) {
            const TypedKey k = typed_key(unit);  // surrogates and other non-ASCII units give no key
            if (k.code == 0) continue;
            if (k.shift) send(KEY_LEFTSHIFT, true);
            send(k.code, true);
            send(k.code, false);
            if (k.shift) send(KEY_LEFTSHIFT, false);
        }
    }

private:
    void send(unsigned code, bool down) noexcept {
        libevdev_uinput_write_event(uinput_, EV_KEY, code, down ? 1 : 0);
        libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
    }

    libevdev_uinput* uinput_ = nullptr;
};

}  // namespace

std::unique_ptr<KeyOutput> uinput_key_output() { return std::make_unique<UinputOutput>(); }

}  // namespace orv::host
