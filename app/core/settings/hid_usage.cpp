#include "core/settings/hid_usage.h"

#include <Qt>

#include <array>
#include <utility>

namespace kavru {
namespace {

using hid::key;

// Linux input event codes (linux/input-event-codes.h) → HID keyboard usages.
constexpr std::pair<uint16_t, uint16_t> kEvdevToHid[] = {
    {1, 0x29},                                                       // ESC
    {2, 0x1E},   {3, 0x1F},   {4, 0x20},   {5, 0x21},   {6, 0x22},   // 1 .. 5
    {7, 0x23},   {8, 0x24},   {9, 0x25},   {10, 0x26},  {11, 0x27},  // 6 .. 0
    {12, 0x2D},  {13, 0x2E},  {14, 0x2A},  {15, 0x2B},               // MINUS EQUAL BACKSPACE TAB
    {16, 0x14},  {17, 0x1A},  {18, 0x08},  {19, 0x15},  {20, 0x17},  // Q W E R T
    {21, 0x1C},  {22, 0x18},  {23, 0x0C},  {24, 0x12},  {25, 0x13},  // Y U I O P
    {26, 0x2F},  {27, 0x30},  {28, 0x28},  {29, 0xE0},               // [ ] ENTER LEFTCTRL
    {30, 0x04},  {31, 0x16},  {32, 0x07},  {33, 0x09},  {34, 0x0A},  // A S D F G
    {35, 0x0B},  {36, 0x0D},  {37, 0x0E},  {38, 0x0F},               // H J K L
    {39, 0x33},  {40, 0x34},  {41, 0x35},  {42, 0xE1},  {43, 0x31},  // ; ' ` LEFTSHIFT BACKSLASH
    {44, 0x1D},  {45, 0x1B},  {46, 0x06},  {47, 0x19},  {48, 0x05},  // Z X C V B
    {49, 0x11},  {50, 0x10},  {51, 0x36},  {52, 0x37},  {53, 0x38},  // N M , . /
    {54, 0xE5},  {55, 0x55},  {56, 0xE2},  {57, 0x2C},  {58, 0x39},  // RIGHTSHIFT KP* LEFTALT SPACE CAPSLOCK
    {59, 0x3A},  {60, 0x3B},  {61, 0x3C},  {62, 0x3D},  {63, 0x3E},  // F1 .. F5
    {64, 0x3F},  {65, 0x40},  {66, 0x41},  {67, 0x42},  {68, 0x43},  // F6 .. F10
    {69, 0x53},  {70, 0x47},                                         // NUMLOCK SCROLLLOCK
    {71, 0x5F},  {72, 0x60},  {73, 0x61},  {74, 0x56},               // KP7 KP8 KP9 KP-
    {75, 0x5C},  {76, 0x5D},  {77, 0x5E},  {78, 0x57},               // KP4 KP5 KP6 KP+
    {79, 0x59},  {80, 0x5A},  {81, 0x5B},  {82, 0x62},  {83, 0x63},  // KP1 KP2 KP3 KP0 KP.
    {85, 0x94},  {86, 0x64},  {87, 0x44},  {88, 0x45},               // ZENKAKUHANKAKU 102ND F11 F12
    {89, 0x87},  {90, 0x92},  {91, 0x93},  {92, 0x8A},               // RO KATAKANA HIRAGANA HENKAN
    {93, 0x88},  {94, 0x8B},  {95, 0x8C},  {96, 0x58},               // KATAKANAHIRAGANA MUHENKAN KPJPCOMMA KPENTER
    {97, 0xE4},  {98, 0x54},  {99, 0x46},  {100, 0xE6},              // RIGHTCTRL KP/ SYSRQ RIGHTALT
    {102, 0x4A}, {103, 0x52}, {104, 0x4B}, {105, 0x50},              // HOME UP PAGEUP LEFT
    {106, 0x4F}, {107, 0x4D}, {108, 0x51}, {109, 0x4E},              // RIGHT END DOWN PAGEDOWN
    {110, 0x49}, {111, 0x4C},                                        // INSERT DELETE
    {113, 0x7F}, {114, 0x81}, {115, 0x80}, {116, 0x66},              // MUTE VOLUMEDOWN VOLUMEUP POWER
    {117, 0x67}, {119, 0x48}, {121, 0x85},                           // KP= PAUSE KPCOMMA
    {122, 0x90}, {123, 0x91}, {124, 0x89},                           // HANGEUL HANJA YEN
    {125, 0xE3}, {126, 0xE7}, {127, 0x65},                           // LEFTMETA RIGHTMETA COMPOSE
    {183, 0x68}, {184, 0x69}, {185, 0x6A}, {186, 0x6B},              // F13 .. F16
    {187, 0x6C}, {188, 0x6D}, {189, 0x6E}, {190, 0x6F},              // F17 .. F20
    {191, 0x70}, {192, 0x71}, {193, 0x72}, {194, 0x73},              // F21 .. F24
};

constexpr uint32_t kX11Offset = 8;

}  // namespace

std::optional<uint32_t> hidUsageFromX11Keycode(uint32_t keycode) {
    if (keycode < kX11Offset) return std::nullopt;
    const uint32_t evdev = keycode - kX11Offset;
    for (const auto& [code, usage] : kEvdevToHid) {
        if (code == evdev) return key(usage);
    }
    return std::nullopt;
}

std::optional<uint32_t> hidUsageFromX11Keysym(uint32_t keysym) {
    if (keysym >= 'a' && keysym <= 'z') return key(0x04 + (keysym - 'a'));
    if (keysym >= 'A' && keysym <= 'Z') return key(0x04 + (keysym - 'A'));
    if (keysym >= '1' && keysym <= '9') return key(0x1E + (keysym - '1'));
    if (keysym >= 0xFFBE && keysym <= 0xFFC9) return key(0x3A + (keysym - 0xFFBE));  // F1 .. F12
    if (keysym >= 0xFFCA && keysym <= 0xFFD5) return key(0x68 + (keysym - 0xFFCA));  // F13 .. F24
    if (keysym >= 0xFFB1 && keysym <= 0xFFB9) return key(0x59 + (keysym - 0xFFB1));  // KP_1 .. KP_9
    static constexpr std::pair<uint32_t, uint16_t> table[] = {
        {'0', 0x27},    {' ', 0x2C},    {'-', 0x2D},    {'_', 0x2D},    {'=', 0x2E},    {'+', 0x2E},    {'[', 0x2F},
        {'{', 0x2F},    {']', 0x30},    {'}', 0x30},    {'\\', 0x31},   {'|', 0x31},    {';', 0x33},    {':', 0x33},
        {'\'', 0x34},   {'"', 0x34},    {'`', 0x35},    {'~', 0x35},    {',', 0x36},    {'<', 0x36},    {'.', 0x37},
        {'>', 0x37},    {'/', 0x38},    {'?', 0x38},    {'!', 0x1E},    {'@', 0x1F},    {'#', 0x20},    {'$', 0x21},
        {'%', 0x22},    {'^', 0x23},    {'&', 0x24},    {'*', 0x25},    {'(', 0x26},    {')', 0x27},    {0xFF08, 0x2A},
        {0xFF09, 0x2B}, {0xFE20, 0x2B}, {0xFF0D, 0x28}, {0xFF13, 0x48}, {0xFF14, 0x47}, {0xFF1B, 0x29}, {0xFF50, 0x4A},
        {0xFF51, 0x50}, {0xFF52, 0x52}, {0xFF53, 0x4F}, {0xFF54, 0x51}, {0xFF55, 0x4B}, {0xFF56, 0x4E}, {0xFF57, 0x4D},
        {0xFF61, 0x46}, {0xFF63, 0x49}, {0xFF67, 0x65}, {0xFF7F, 0x53}, {0xFF8D, 0x58}, {0xFF95, 0x5F}, {0xFF96, 0x5C},
        {0xFF97, 0x60}, {0xFF98, 0x5E}, {0xFF99, 0x5A}, {0xFF9A, 0x61}, {0xFF9B, 0x5B}, {0xFF9C, 0x59}, {0xFF9D, 0x5D},
        {0xFF9E, 0x62}, {0xFF9F, 0x63}, {0xFFAA, 0x55}, {0xFFAB, 0x57}, {0xFFAC, 0x85}, {0xFFAD, 0x56}, {0xFFAE, 0x63},
        {0xFFAF, 0x54}, {0xFFB0, 0x62}, {0xFFBD, 0x67}, {0xFFE1, 0xE1}, {0xFFE2, 0xE5}, {0xFFE3, 0xE0}, {0xFFE4, 0xE4},
        {0xFFE5, 0x39}, {0xFFE7, 0xE3}, {0xFFE8, 0xE7}, {0xFFE9, 0xE2}, {0xFFEA, 0xE6}, {0xFFEB, 0xE3}, {0xFFEC, 0xE7},
        {0xFE03, 0xE6}, {0xFFFF, 0x4C},
    };
    for (const auto& [sym, usage] : table) {
        if (sym == keysym) return key(usage);
    }
    return std::nullopt;
}

std::optional<uint32_t> hidUsageFromQtKey(int qtKey, bool keypad) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return key(0x04 + static_cast<uint32_t>(qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_1 && qtKey <= Qt::Key_9) {
        const auto offset = static_cast<uint32_t>(qtKey - Qt::Key_1);
        return key((keypad ? 0x59 : 0x1E) + offset);
    }
    if (qtKey == Qt::Key_0) return key(keypad ? 0x62 : 0x27);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return key(0x3A + static_cast<uint32_t>(qtKey - Qt::Key_F1));
    if (qtKey >= Qt::Key_F13 && qtKey <= Qt::Key_F24) return key(0x68 + static_cast<uint32_t>(qtKey - Qt::Key_F13));
    static constexpr std::pair<int, uint16_t> table[] = {
        {Qt::Key_Escape, 0x29},      {Qt::Key_Tab, 0x2B},        {Qt::Key_Backtab, 0x2B},
        {Qt::Key_Backspace, 0x2A},   {Qt::Key_Space, 0x2C},      {Qt::Key_Minus, 0x2D},
        {Qt::Key_Underscore, 0x2D},  {Qt::Key_Equal, 0x2E},      {Qt::Key_Plus, 0x2E},
        {Qt::Key_BracketLeft, 0x2F}, {Qt::Key_BraceLeft, 0x2F},  {Qt::Key_BracketRight, 0x30},
        {Qt::Key_BraceRight, 0x30},  {Qt::Key_Backslash, 0x31},  {Qt::Key_Bar, 0x31},
        {Qt::Key_Semicolon, 0x33},   {Qt::Key_Colon, 0x33},      {Qt::Key_Apostrophe, 0x34},
        {Qt::Key_QuoteDbl, 0x34},    {Qt::Key_QuoteLeft, 0x35},  {Qt::Key_AsciiTilde, 0x35},
        {Qt::Key_Comma, 0x36},       {Qt::Key_Less, 0x36},       {Qt::Key_Period, 0x37},
        {Qt::Key_Greater, 0x37},     {Qt::Key_Slash, 0x38},      {Qt::Key_Question, 0x38},
        {Qt::Key_Exclam, 0x1E},      {Qt::Key_At, 0x1F},         {Qt::Key_NumberSign, 0x20},
        {Qt::Key_Dollar, 0x21},      {Qt::Key_Percent, 0x22},    {Qt::Key_AsciiCircum, 0x23},
        {Qt::Key_Ampersand, 0x24},   {Qt::Key_ParenLeft, 0x26},  {Qt::Key_ParenRight, 0x27},
        {Qt::Key_CapsLock, 0x39},    {Qt::Key_Print, 0x46},      {Qt::Key_ScrollLock, 0x47},
        {Qt::Key_Pause, 0x48},       {Qt::Key_Insert, 0x49},     {Qt::Key_Home, 0x4A},
        {Qt::Key_PageUp, 0x4B},      {Qt::Key_Delete, 0x4C},     {Qt::Key_End, 0x4D},
        {Qt::Key_PageDown, 0x4E},    {Qt::Key_Right, 0x4F},      {Qt::Key_Left, 0x50},
        {Qt::Key_Down, 0x51},        {Qt::Key_Up, 0x52},         {Qt::Key_NumLock, 0x53},
        {Qt::Key_Menu, 0x65},        {Qt::Key_PowerOff, 0x66},   {Qt::Key_VolumeMute, 0x7F},
        {Qt::Key_VolumeUp, 0x80},    {Qt::Key_VolumeDown, 0x81}, {Qt::Key_Control, 0xE0},
        {Qt::Key_Shift, 0xE1},       {Qt::Key_Alt, 0xE2},        {Qt::Key_Meta, 0xE3},
        {Qt::Key_Super_L, 0xE3},     {Qt::Key_AltGr, 0xE6},      {Qt::Key_Super_R, 0xE7},
    };
    if (keypad) {
        static constexpr std::pair<int, uint16_t> pad[] = {
            {Qt::Key_Slash, 0x54},  {Qt::Key_Asterisk, 0x55}, {Qt::Key_Minus, 0x56},
            {Qt::Key_Plus, 0x57},   {Qt::Key_Enter, 0x58},    {Qt::Key_Return, 0x58},
            {Qt::Key_Period, 0x63}, {Qt::Key_Comma, 0x85},    {Qt::Key_Equal, 0x67},
        };
        for (const auto& [qt, usage] : pad) {
            if (qt == qtKey) return key(usage);
        }
    }
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) return key(0x28);
    if (qtKey == Qt::Key_Asterisk) return key(0x25);
    for (const auto& [qt, usage] : table) {
        if (qt == qtKey) return key(usage);
    }
    return std::nullopt;
}

std::optional<uint32_t> hidUsageOfKeyEvent(uint32_t nativeScanCode, uint32_t nativeVirtualKey, int qtKey, bool keypad) {
    if (nativeScanCode != 0) {
        if (auto usage = hidUsageFromX11Keycode(nativeScanCode)) return usage;
    }
    if (nativeVirtualKey != 0) {
        if (auto usage = hidUsageFromX11Keysym(nativeVirtualKey)) return usage;
    }
    return hidUsageFromQtKey(qtKey, keypad);
}

}  // namespace kavru
