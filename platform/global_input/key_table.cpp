#include "platform/global_input/key_table.h"

namespace kavru::key_table {
namespace {

constexpr uint16_t kNone = 0xFFFF;

struct KeyRow {
    uint16_t hid;
    uint16_t evdev;
    uint16_t mac;
};

// Ordered by HID usage; the first row of a code wins when reading backwards.
constexpr KeyRow kKeyRows[] = {
    {0x04, 30, 0},      {0x05, 48, 11},     {0x06, 46, 8},      {0x07, 32, 2},       // A B C D
    {0x08, 18, 14},     {0x09, 33, 3},      {0x0A, 34, 5},      {0x0B, 35, 4},       // E F G H
    {0x0C, 23, 34},     {0x0D, 36, 38},     {0x0E, 37, 40},     {0x0F, 38, 37},      // I J K L
    {0x10, 50, 46},     {0x11, 49, 45},     {0x12, 24, 31},     {0x13, 25, 35},      // M N O P
    {0x14, 16, 12},     {0x15, 19, 15},     {0x16, 31, 1},      {0x17, 20, 17},      // Q R S T
    {0x18, 22, 32},     {0x19, 47, 9},      {0x1A, 17, 13},     {0x1B, 45, 7},       // U V W X
    {0x1C, 21, 16},     {0x1D, 44, 6},                                               // Y Z
    {0x1E, 2, 18},      {0x1F, 3, 19},      {0x20, 4, 20},      {0x21, 5, 21},       // 1 2 3 4
    {0x22, 6, 23},      {0x23, 7, 22},      {0x24, 8, 26},      {0x25, 9, 28},       // 5 6 7 8
    {0x26, 10, 25},     {0x27, 11, 29},                                              // 9 0
    {0x28, 28, 36},     {0x29, 1, 53},      {0x2A, 14, 51},     {0x2B, 15, 48},      // Enter Esc Backspace Tab
    {0x2C, 57, 49},     {0x2D, 12, 27},     {0x2E, 13, 24},     {0x2F, 26, 33},      // Space - = [
    {0x30, 27, 30},     {0x31, 43, 42},     {0x33, 39, 41},     {0x34, 40, 39},      // ] \ ; '
    {0x35, 41, 50},     {0x36, 51, 43},     {0x37, 52, 47},     {0x38, 53, 44},      // ` , . /
    {0x39, 58, 57},                                                                  // Caps Lock
    {0x3A, 59, 122},    {0x3B, 60, 120},    {0x3C, 61, 99},     {0x3D, 62, 118},     // F1 .. F4
    {0x3E, 63, 96},     {0x3F, 64, 97},     {0x40, 65, 98},     {0x41, 66, 100},     // F5 .. F8
    {0x42, 67, 101},    {0x43, 68, 109},    {0x44, 87, 103},    {0x45, 88, 111},     // F9 .. F12
    {0x46, 99, kNone},  {0x47, 70, kNone},  {0x48, 119, kNone},                      // PrtSc ScrLk Pause
    {0x49, 110, 114},   {0x4A, 102, 115},   {0x4B, 104, 116},   {0x4C, 111, 117},    // Ins Home PgUp Del
    {0x4D, 107, 119},   {0x4E, 109, 121},   {0x4F, 106, 124},   {0x50, 105, 123},    // End PgDn Right Left
    {0x51, 108, 125},   {0x52, 103, 126},   {0x53, 69, 71},                          // Down Up NumLock
    {0x54, 98, 75},     {0x55, 55, 67},     {0x56, 74, 78},     {0x57, 78, 69},      // KP/ KP* KP- KP+
    {0x58, 96, 76},     {0x59, 79, 83},     {0x5A, 80, 84},     {0x5B, 81, 85},      // KPEnter KP1 KP2 KP3
    {0x5C, 75, 86},     {0x5D, 76, 87},     {0x5E, 77, 88},     {0x5F, 71, 89},      // KP4 KP5 KP6 KP7
    {0x60, 72, 91},     {0x61, 73, 92},     {0x62, 82, 82},     {0x63, 83, 65},      // KP8 KP9 KP0 KP.
    {0x64, 86, 10},     {0x65, 127, 110},   {0x66, 116, kNone}, {0x67, 117, 81},     // 102nd Menu Power KP=
    {0x68, 183, 105},   {0x69, 184, 107},   {0x6A, 185, 113},   {0x6B, 186, 106},    // F13 .. F16
    {0x6C, 187, 64},    {0x6D, 188, 79},    {0x6E, 189, 80},    {0x6F, 190, 90},     // F17 .. F20
    {0x70, 191, kNone}, {0x71, 192, kNone}, {0x72, 193, kNone}, {0x73, 194, kNone},  // F21 .. F24
    {0x7F, 113, 74},    {0x80, 115, 72},    {0x81, 114, 73},                         // Mute Vol+ Vol-
    {0x85, 121, 95},    {0x87, 89, 94},     {0x88, 93, kNone},  {0x89, 124, 93},     // KP, Ro KatakanaHiragana Yen
    {0x8A, 92, kNone},  {0x8B, 94, kNone},  {0x8C, 95, kNone},  {0x90, 122, 104},    // Henkan Muhenkan KP-JP, Kana
    {0x91, 123, 102},   {0x92, 90, kNone},  {0x93, 91, kNone},  {0x94, 85, kNone},
    {0xE0, 29, 59},     {0xE1, 42, 56},     {0xE2, 56, 58},     {0xE3, 125, 55},  // left Ctrl Shift Alt Meta
    {0xE4, 97, 62},     {0xE5, 54, 60},     {0xE6, 100, 61},    {0xE7, 126, 54},  // right Ctrl Shift Alt Meta
};

}  // namespace

std::optional<uint16_t> hidFromEvdev(uint16_t evdev) {
    for (const KeyRow& row : kKeyRows) {
        if (row.evdev == evdev) return row.hid;
    }
    return std::nullopt;
}

std::optional<uint16_t> evdevFromHid(uint16_t hid) {
    for (const KeyRow& row : kKeyRows) {
        if (row.hid == hid) return row.evdev;
    }
    return std::nullopt;
}

std::optional<uint16_t> macFromHid(uint16_t hid) {
    for (const KeyRow& row : kKeyRows) {
        if (row.hid == hid && row.mac != kNone) return row.mac;
    }
    return std::nullopt;
}

std::optional<uint16_t> hidFromMac(uint16_t mac) {
    if (mac == kNone) return std::nullopt;
    for (const KeyRow& row : kKeyRows) {
        if (row.mac == mac) return row.hid;
    }
    return std::nullopt;
}

std::optional<uint32_t> x11KeycodeFromMac(int64_t mac) {
    if (mac < 0 || mac >= kNone) return std::nullopt;
    const auto hid = hidFromMac(static_cast<uint16_t>(mac));
    if (!hid) return std::nullopt;
    const auto evdev = evdevFromHid(*hid);
    if (!evdev) return std::nullopt;
    return uint32_t{*evdev} + kX11KeycodeOffset;
}

}  // namespace kavru::key_table
