// The one key table: HID usage, Linux input code and macOS key code agree.

#include "platform/global_input/key_table.h"

#include <gtest/gtest.h>

namespace kavru::key_table {
namespace {

TEST(KeyTable, NamesEachKeyInAllThreeSystems) {
    struct Row {
        const char* key;
        uint16_t hid;
        uint16_t evdev;
        // Optional rather than 0 for a missing code, because 0 is a real macOS key code: the A row
        // has it.
        std::optional<uint16_t> mac;
    };
    const Row rows[] = {
        {"A", 0x04, 30, 0},
        {"S", 0x16, 31, 1},
        {"Z", 0x1D, 44, 6},
        {"Q", 0x14, 16, 12},
        {"M", 0x10, 50, 46},
        {"Return", 0x28, 28, 36},
        {"Tab", 0x2B, 15, 48},
        {"Space", 0x2C, 57, 49},
        {"Escape", 0x29, 1, 53},
        {"right Meta", 0xE7, 126, 54},
        {"left Meta", 0xE3, 125, 55},
        {"left Shift", 0xE1, 42, 56},
        {"Caps Lock", 0x39, 58, 57},
        {"left Alt", 0xE2, 56, 58},
        {"left Control", 0xE0, 29, 59},
        {"right Shift", 0xE5, 54, 60},
        {"right Alt", 0xE6, 100, 61},
        {"right Control", 0xE4, 97, 62},
        {"F1", 0x3A, 59, 122},
        {"Print Screen", 0x46, 99, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(hidFromEvdev(row.evdev), row.hid);
        EXPECT_EQ(evdevFromHid(row.hid), row.evdev);
        EXPECT_EQ(macFromHid(row.hid), row.mac);
        // Print Screen has no macOS code, so macFromHid must return nullopt for it and there is
        // nothing to map back.
        if (row.mac) {
            EXPECT_EQ(hidFromMac(*row.mac), row.hid);
            // An X11 keycode is the evdev code plus 8. For A, macOS code 0 belongs to evdev 30,
            // which gives 38.
            EXPECT_EQ(x11KeycodeFromMac(*row.mac), uint32_t{row.evdev} + 8);
        }
    }
}

TEST(KeyTable, CodesOutsideTheTableHaveNoX11Key) {
    // 52 falls between two listed codes, Space at 49 and Escape at 53. The values are 64-bit so
    // that -1 and 70000 stay out of range: cut to 16 bits, 70000 would turn into 4464.
    for (int64_t mac : {int64_t{-1}, int64_t{52}, int64_t{65535}, int64_t{70000}}) {
        SCOPED_TRACE(mac);
        EXPECT_EQ(x11KeycodeFromMac(mac), std::nullopt);
    }
}

}  // namespace
}  // namespace kavru::key_table
