#pragma once

// The one table of physical keys: each row names a key by its USB HID usage
// (keyboard page), by its Linux input event code (evdev; the X11 key code is
// that plus 8) and by its macOS virtual key code, the code the host's global
// shortcut channel carries. Keys one of the systems lacks have no code there.

#include <cstdint>
#include <optional>

namespace kavru::key_table {

// HID usages here are the id on the keyboard page (0x04 is A), without the
// page in the upper bits.
std::optional<uint16_t> hidFromEvdev(uint16_t evdev);
std::optional<uint16_t> evdevFromHid(uint16_t hid);
std::optional<uint16_t> macFromHid(uint16_t hid);
std::optional<uint16_t> hidFromMac(uint16_t mac);

inline constexpr uint32_t kX11KeycodeOffset = 8;

// The X11 key code of a macOS virtual key code; nothing for codes the table
// lacks.
std::optional<uint32_t> x11KeycodeFromMac(int64_t mac);

}  // namespace kavru::key_table
