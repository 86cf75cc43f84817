#include "core/settings/hid_usage.h"

#include "platform/global_input/key_table.h"

#include <Qt>

#include <array>
#include <utility>

namespace kavru {
namespace {

using hid::key;

constexpr uint32_t kX11Offset = key_table::kX11KeycodeOffset;

}  // namespace

std::optional<uint32_t> hidUsageFromX11Keycode(uint32_t keycode) {
    if (keycode < kX11Offset) return std::nullopt;
    const uint32_t evdev = keycode - kX11Offset;
    if (evdev > 0xFFFF) return std::nullopt;
    if (auto usage = key_table::hidFromEvdev(static_cast<uint16_t>(evdev))) return key(*usage);
    return std::nullopt;
}

std::optional<uint16_t> macKeyCodeOf(uint32_t usage) {
    if ((usage & 0xFFFF0000u) != hid::keyboardPage) return std::nullopt;
    return key_table::macFromHid(static_cast<uint16_t>(usage & 0xFFFFu));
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
