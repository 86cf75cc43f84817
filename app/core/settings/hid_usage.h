#pragma once

#include <cstdint>
#include <optional>

namespace kavru {

// Physical key codes: the USB HID usage of the key with its usage page in
// the upper 16 bits (keyboard keys are on page 7: Escape is 0x70029). Keys
// outside the HID keyboard page use codes of our own below 0x10000.
namespace hid {

inline constexpr uint32_t keyboardPage = 0x70000;
constexpr uint32_t key(uint32_t id) {
    return keyboardPage | id;
}

inline constexpr uint32_t fn = 0x12;
inline constexpr uint32_t fnLock = 0x13;

inline constexpr uint32_t a = key(0x04);
inline constexpr uint32_t d = key(0x07);
inline constexpr uint32_t k = key(0x0E);
inline constexpr uint32_t m = key(0x10);
inline constexpr uint32_t digit1 = key(0x1E);  // 1 .. 9 are 0x1E .. 0x26, 0 is 0x27
inline constexpr uint32_t digit0 = key(0x27);
inline constexpr uint32_t enter = key(0x28);
inline constexpr uint32_t escape = key(0x29);
inline constexpr uint32_t space = key(0x2C);
inline constexpr uint32_t capsLock = key(0x39);
inline constexpr uint32_t f1 = key(0x3A);
inline constexpr uint32_t controlLeft = key(0xE0);
inline constexpr uint32_t shiftLeft = key(0xE1);
inline constexpr uint32_t altLeft = key(0xE2);
inline constexpr uint32_t metaLeft = key(0xE3);  // Super on Linux
inline constexpr uint32_t controlRight = key(0xE4);
inline constexpr uint32_t shiftRight = key(0xE5);
inline constexpr uint32_t altRight = key(0xE6);
inline constexpr uint32_t metaRight = key(0xE7);

}  // namespace hid

// The physical key of an X11 key code (the native scan code of a key event:
// the Linux input event code + 8). Nothing for codes without a HID usage.
std::optional<uint32_t> hidUsageFromX11Keycode(uint32_t keycode);

// The macOS virtual key code of a physical key (A is 0, Space 49, right
// Option 61): the code the host's global shortcut channel carries. Nothing
// for keys without one.
std::optional<uint16_t> macKeyCodeOf(uint32_t usage);

// The physical key an X11 keysym (QKeyEvent::nativeVirtualKey) stands for
// on a US layout: letters in either case, digits and their shifted symbols,
// punctuation, function, editing, keypad and modifier keys.
std::optional<uint32_t> hidUsageFromX11Keysym(uint32_t keysym);

// The physical key a Qt::Key stands for on a US layout, for key events that
// carry no native code. `keypad` tells a key of the numeric keypad
// (Qt::KeypadModifier). Left and right modifiers cannot be told apart here:
// the left one is given.
std::optional<uint32_t> hidUsageFromQtKey(int qtKey, bool keypad = false);

// The physical key of a key event: its X11 key code when that maps (the
// layout plays no part), else its keysym, else its Qt::Key.
std::optional<uint32_t> hidUsageOfKeyEvent(uint32_t nativeScanCode, uint32_t nativeVirtualKey, int qtKey, bool keypad);

}  // namespace kavru
