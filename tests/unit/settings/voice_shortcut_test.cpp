/*
 * Checks the shortcut value types and the key-code translation that feeds them. One group of tests
 * takes hand-written shortcuts through JSON, equality, hashing, modifier lookup and the question
 * whether a key press types text. The other turns key numbers from X11 and Qt into HID usages, and
 * usages into Mac key codes. A usage holds the HID page in its upper 16 bits and the key in its
 * lower 16, so 0x70010 is key 0x10 (M) on page 7. Most tests are tables walked by a loop, where
 * SCOPED_TRACE tells which row failed, and no test leaves state behind for another.
 */
#include "core/settings/hid_usage.h"
#include "core/settings/voice_shortcut.h"

#include <Qt>

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace kavru {
namespace {

using M = ShortcutModifier;

// Malformed text makes nlohmann's parse throw, so a typo in a table row shows up as an exception
// and can't pass for a shortcut that was rejected as intended.
nlohmann::json parse(const char* text) {
    return nlohmann::json::parse(text);
}

// The comparison is on the dumped text, so the order of the members and the absence of unset ones
// are both part of the stored format. A plain nlohmann object sorts its keys by name and would put
// "label" before "modifiers", which these strings do not allow.
TEST(VoiceShortcutJson, WritesMembersInOrderAndOnlyWhenPresent) {
    struct Case {
        const char* name;
        VoiceShortcut shortcut;
        const char* json;
    };
    // JSON has no hexadecimal, so usages appear in decimal: M is 0x70010 = 458768, F1 is 0x7003A =
    // 458810, and the key after Escape is 0x70029 + 1 = 458794. The second row gives its modifiers
    // as meta, shift, control, alt and expects control, alt, shift, meta: the written order does
    // not depend on the order in which they were given.
    const Case cases[] = {
        {"key alone", KeyShortcut{hid::escape + 1, {}, std::nullopt}, R"({"kind":"key","usage":458794})"},
        {"key with modifiers in fixed order",
         KeyShortcut{hid::m, {M::meta, M::shift, M::control, M::alt}, QStringLiteral("M")},
         R"({"kind":"key","usage":458768,"modifiers":["control","alt","shift","meta"],"label":"M"})"},
        {"key with label only", KeyShortcut{hid::f1, {}, QStringLiteral("F1")},
         R"({"kind":"key","usage":458810,"label":"F1"})"},
        {"mouse back", MouseShortcut{MouseSideButton::back}, R"({"kind":"mouse","button":"back"})"},
        {"mouse forward", MouseShortcut{MouseSideButton::forward}, R"({"kind":"mouse","button":"forward"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shortcut.toJson().dump(), std::string(c.json));
        const auto back = VoiceShortcut::fromJson(parse(c.json));
        // Stops the test here if nothing was read, because the next lines dereference the
        // optional.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.shortcut);
        // Equality of key shortcuts ignores the label, so the check above would pass even if the
        // label were lost. Writing the value out once more is what proves that it was kept.
        EXPECT_EQ(back->toJson().dump(), std::string(c.json)) << "labels survive the round trip";
    }
}

// Two levels of strictness. A bad kind, usage or button leaves nothing to press, so the whole
// value is rejected. Bad modifiers or a bad label cost only that member, and an unknown member is
// skipped. For example ["shift","hyper",3,"control","shift"] loses the unknown name, the number
// and the duplicate, and comes back as ["control","shift"].
TEST(VoiceShortcutJson, ReadsLenientlyWhereAllowedAndRejectsTheRest) {
    struct Case {
        const char* json;
        const char* expected;  // nullptr: no shortcut
    };
    // 99999999999 needs more than 32 bits and must be refused, not cut down to some other key. The
    // last row is accepted with usage 18 (0x12), which is not on page 7: reading does not apply
    // the rule of canBind, which refuses that same usage in ModifierKeysAndBinding.
    const Case cases[] = {
        {R"({"kind":"key","usage":0})", nullptr},
        {R"({"kind":"key","usage":-5})", nullptr},
        {R"({"kind":"key","usage":"458768"})", nullptr},
        {R"({"kind":"key","usage":4.5})", nullptr},
        {R"({"kind":"key","usage":99999999999})", nullptr},
        {R"({"kind":"key"})", nullptr},
        {R"({"kind":"Key","usage":458768})", nullptr},
        {R"({"usage":458768})", nullptr},
        {R"({"kind":"mouse","button":"middle"})", nullptr},
        {R"({"kind":"mouse"})", nullptr},
        {R"({"kind":"pedal"})", nullptr},
        {R"([1,2])", nullptr},
        {R"("key")", nullptr},
        {"null", nullptr},
        {R"({"kind":"key","usage":458768,"modifiers":"control"})", R"({"kind":"key","usage":458768})"},
        {R"({"kind":"key","usage":458768,"modifiers":["shift","hyper",3,"control","shift"]})",
         R"({"kind":"key","usage":458768,"modifiers":["control","shift"]})"},
        {R"({"kind":"key","usage":458768,"label":""})", R"({"kind":"key","usage":458768})"},
        {R"({"kind":"key","usage":458768,"label":7})", R"({"kind":"key","usage":458768})"},
        {R"({"kind":"key","usage":18,"extra":true})", R"({"kind":"key","usage":18})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto read = VoiceShortcut::fromJson(parse(c.json));
        if (!c.expected) {
            EXPECT_FALSE(read);
        } else {
            ASSERT_TRUE(read);
            // Compares the rewritten form, not the input, so the row shows what is left after the
            // unusable parts were dropped.
            EXPECT_EQ(read->toJson().dump(), std::string(c.expected));
        }
    }
}

// The label is only what the key shows, and it may differ for one physical key. Identity is the
// usage plus the modifiers.
TEST(KeyShortcut, EqualityAndHashIgnoreTheLabel) {
    const KeyShortcut a{hid::m, {M::control}, QStringLiteral("M")};
    const KeyShortcut b{hid::m, {M::control}, QStringLiteral("Ö")};
    const KeyShortcut c{hid::m, {M::control, M::shift}, QStringLiteral("M")};
    EXPECT_EQ(a, b);
    // Equal values must hash alike. If the label went into the hash, a and b could land in
    // different buckets and the set below might hold both.
    EXPECT_EQ(std::hash<KeyShortcut>()(a), std::hash<KeyShortcut>()(b));
    EXPECT_NE(a, c);
    // a and b collapse into one entry and c stays apart through its Shift, which gives 2.
    const std::unordered_set<KeyShortcut> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(KeyShortcut, PrimaryIsControlOnThisPlatform) {
    const KeyShortcut k = KeyShortcut::primary(hid::k, QStringLiteral("K"));
    EXPECT_EQ(k.modifiers, ShortcutModifiers{M::control});
    EXPECT_EQ(k.label, QStringLiteral("K"));
    // The third argument adds Shift to the platform's main modifier. The extra parentheses keep
    // the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(KeyShortcut::primary(hid::d, QStringLiteral("D"), true).modifiers,
              (ShortcutModifiers{M::control, M::shift}));
}

// The modifier keys fill 0x700E0 to 0x700E7: Control, Shift, Alt, Meta for the left hand, then the
// same four for the right. The right-hand key is therefore the left one plus 4, as with Alt at
// 0x700E2 and 0x700E6. Both hands give the same modifier, and only isRightHand tells them apart.
TEST(KeyShortcut, ModifierKeysAndBinding) {
    struct Case {
        uint32_t key;
        std::optional<M> modifier;
        bool rightHand;
        bool canBind;
    };
    // A modifier key can be bound by itself. Escape (0x70029) and Caps Lock (0x70039) cannot,
    // though they are ordinary keys of the keyboard page, and neither can 0x12 and 0x13, which lie
    // outside that page.
    const Case cases[] = {
        {0x700E0, M::control, false, true},    {0x700E4, M::control, true, true},
        {0x700E2, M::alt, false, true},        {0x700E6, M::alt, true, true},
        {0x700E1, M::shift, false, true},      {0x700E5, M::shift, true, true},
        {0x700E3, M::meta, false, true},       {0x700E7, M::meta, true, true},
        {0x70029, std::nullopt, false, false}, {0x70039, std::nullopt, false, false},
        {0x12, std::nullopt, false, false},    {0x13, std::nullopt, false, false},
        {hid::m, std::nullopt, false, true},   {hid::space, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        // The trace prints the key in decimal, so a failure on 0x700E0 reads 458976.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(KeyShortcut::modifierOf(c.key), c.modifier);
        // asModifier is asked of a shortcut with no modifiers held, and must agree with the static
        // lookup for the same key.
        EXPECT_EQ((KeyShortcut{c.key, {}, std::nullopt}.asModifier()), c.modifier);
        EXPECT_EQ(KeyShortcut::isRightHand(c.key), c.rightHand);
        EXPECT_EQ(KeyShortcut::canBind(c.key), c.canBind);
    }
}

// Decides whether a key press would put text into a field, judging from the produced character,
// the key's label, the held modifiers and whether Alt is used for typing. In these rows Meta rules
// typing out, and so does Control without Alt. Control with Alt is the hard case, since AltGr can
// arrive as that pair: it types only if the character differs from the label, ignoring case. So
// "€" on the E key types, while "m" on the M key does not.
TEST(KeyShortcut, TypesCharacterTable) {
    struct Case {
        const char* name;
        // May be empty when the event carried no text. With no modifier held, a label of a single
        // character then stands in for it: "M" counts as typing, "F5" does not.
        QString character;
        QString label;
        // Whether Alt by itself is a typing modifier. If true, Alt with "µ" types. If false, Alt
        // is judged against the label: "m" on the M key does not type, but "µ" on the same key
        // does.
        bool altTypes;
        ShortcutModifiers held;
        bool types;
    };
    const Case cases[] = {
        {"letter alone", QStringLiteral("m"), QStringLiteral("M"), true, {}, true},
        {"shift and a letter", QStringLiteral("M"), QStringLiteral("M"), true, {M::shift}, true},
        {"super with anything", QStringLiteral("m"), QStringLiteral("M"), true, {M::meta}, false},
        {"super and shift", QStringLiteral("M"), QStringLiteral("M"), true, {M::meta, M::shift}, false},
        {"control alone", QStringLiteral("m"), QStringLiteral("M"), true, {M::control}, false},
        {"no text, one-character label", QString(), QStringLiteral("M"), true, {}, true},
        {"no text, named key label", QString(), QStringLiteral("F5"), true, {}, false},
        {"control character is not printable", QStringLiteral("\x1b"), QStringLiteral("Esc"), true, {}, false},
        {"delete is not printable", QString(QChar(127)), QString(), true, {}, false},
        {"private-use is not printable", QString(QChar(0xF700)), QString(), true, {}, false},
        {"one grapheme label of two code units", QString(), QStringLiteral("é"), true, {}, true},
        {"alt typing characters", QStringLiteral("µ"), QStringLiteral("M"), true, {M::alt}, true},
        {"alt not typing, produces the label", QStringLiteral("m"), QStringLiteral("M"), false, {M::alt}, false},
        {"alt not typing, produces another character", QStringLiteral("µ"), QStringLiteral("M"), false, {M::alt}, true},
        {"control and alt, lower-case label",
         QStringLiteral("m"),
         QStringLiteral("M"),
         true,
         {M::control, M::alt},
         false},
        {"control and alt, same as label", QStringLiteral("M"), QStringLiteral("M"), true, {M::control, M::alt}, false},
        {"control and alt, other character (AltGr)",
         QStringLiteral("€"),
         QStringLiteral("E"),
         true,
         {M::control, M::alt},
         true},
        {"control and alt, nothing produced", QString(), QStringLiteral("E"), true, {M::control, M::alt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyShortcut::typesCharacter(c.character, c.label, c.altTypes, c.held), c.types);
    }
}

// The second argument chooses what identifies a key: false compares the usage, true compares the
// label. Mouse shortcuts compare their button in either mode, and a mouse shortcut does not match
// a key.
TEST(VoiceShortcut, SameAsByKeyOrByLabel) {
    const VoiceShortcut ctrlM = KeyShortcut{hid::m, {M::control}, QStringLiteral("M")};
    // Another physical key (0x70033, not 0x70010) carrying the same label, so the two modes must
    // give opposite answers for it.
    const VoiceShortcut ctrlOtherKeyLabelM = KeyShortcut{0x70033, {M::control}, QStringLiteral("M")};
    const VoiceShortcut ctrlMNoLabel = KeyShortcut{hid::m, {M::control}, std::nullopt};
    const VoiceShortcut ctrlShiftM = KeyShortcut{hid::m, {M::control, M::shift}, QStringLiteral("M")};
    const VoiceShortcut back = MouseShortcut{MouseSideButton::back};
    const VoiceShortcut forward = MouseShortcut{MouseSideButton::forward};

    EXPECT_TRUE(ctrlM.sameAs(ctrlMNoLabel, false));
    EXPECT_FALSE(ctrlM.sameAs(ctrlOtherKeyLabelM, false));
    EXPECT_TRUE(ctrlM.sameAs(ctrlOtherKeyLabelM, true));
    // Both have usage 0x70010, yet the label mode does not fall back to the usage when one side
    // has no label. The next line checks the same pair the other way round.
    EXPECT_FALSE(ctrlMNoLabel.sameAs(ctrlM, true)) << "no label never matches by label";
    EXPECT_FALSE(ctrlM.sameAs(ctrlMNoLabel, true));
    EXPECT_FALSE(ctrlM.sameAs(ctrlShiftM, false));
    EXPECT_FALSE(ctrlM.sameAs(back, false));
    EXPECT_TRUE(back.sameAs(MouseShortcut{MouseSideButton::back}, true));
    EXPECT_FALSE(back.sameAs(forward, false));
    EXPECT_FALSE(back.sameAs(ctrlM, false));
}

// Vectors: X11 key codes (Linux input event code + 8) and the HID usage of
// the physical key, from the kernel's input-event-codes.h and the USB HID
// usage tables (page 7).
TEST(HidUsage, X11KeycodeVectors) {
    struct Vector {
        uint32_t keycode;
        const char* key;
        uint32_t usage;
    };
    // Linux numbers Escape 1 and A 30, so X11 reports 9 and 38. The names are only for the failure
    // message. Usages follow the physical key and not the number order: "1" is 0x7001E while "0"
    // closes the row at 0x70027.
    const Vector vectors[] = {
        {9, "Escape", 0x70029},      {10, "1", 0x7001E},
        {19, "0", 0x70027},          {22, "Backspace", 0x7002A},
        {23, "Tab", 0x7002B},        {24, "Q", 0x70014},
        {36, "Return", 0x70028},     {37, "Control_L", 0x700E0},
        {38, "A", 0x70004},          {40, "D", 0x70007},
        {45, "K", 0x7000E},          {49, "grave", 0x70035},
        {50, "Shift_L", 0x700E1},    {51, "backslash", 0x70031},
        {52, "Z", 0x7001D},          {58, "M", 0x70010},
        {61, "slash", 0x70038},      {62, "Shift_R", 0x700E5},
        {64, "Alt_L", 0x700E2},      {65, "space", 0x7002C},
        {66, "Caps_Lock", 0x70039},  {67, "F1", 0x7003A},
        {76, "F10", 0x70043},        {77, "Num_Lock", 0x70053},
        {79, "KP_7", 0x7005F},       {90, "KP_0", 0x70062},
        {94, "less (ISO)", 0x70064}, {95, "F11", 0x70044},
        {96, "F12", 0x70045},        {104, "KP_Enter", 0x70058},
        {105, "Control_R", 0x700E4}, {106, "KP_Divide", 0x70054},
        {107, "Print", 0x70046},     {108, "Alt_R / AltGr", 0x700E6},
        {110, "Home", 0x7004A},      {111, "Up", 0x70052},
        {113, "Left", 0x70050},      {114, "Right", 0x7004F},
        {116, "Down", 0x70051},      {118, "Insert", 0x70049},
        {119, "Delete", 0x7004C},    {121, "AudioMute", 0x7007F},
        {127, "Pause", 0x70048},     {133, "Super_L", 0x700E3},
        {134, "Super_R", 0x700E7},   {135, "Menu", 0x70065},
        {191, "F13", 0x70068},       {202, "F24", 0x70073},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        EXPECT_EQ(hidUsageFromX11Keycode(v.keycode), std::optional<uint32_t>(v.usage));
    }
    // Key codes below 8 have no Linux code behind them, and subtracting 8 from 7 in unsigned
    // arithmetic wraps to 4294967295. 255 is within the 8-bit range but has no key, and 1000 is
    // beyond that range.
    for (uint32_t unmapped : {0u, 7u, 8u, 255u, 1000u}) EXPECT_FALSE(hidUsageFromX11Keycode(unmapped)) << unmapped;

    // No two X11 key codes share a physical key.
    std::set<uint32_t> usages;
    // Counts the hits, because the checks inside the loop run only for mapped codes and would pass
    // unseen if nothing were mapped.
    int mapped = 0;
    for (uint32_t code = 0; code < 256; ++code) {
        if (auto usage = hidUsageFromX11Keycode(code)) {
            ++mapped;
            // insert() reports false when the usage is already in the set, which means that two
            // key codes lead to one key.
            EXPECT_TRUE(usages.insert(*usage).second) << "usage 0x" << std::hex << *usage << " twice";
            // Masks off the key number: 0x70010 & 0xFFFF0000 leaves 0x70000, the keyboard page.
            EXPECT_EQ(*usage & 0xFFFF0000u, hid::keyboardPage);
        }
    }
    EXPECT_GT(mapped, 100);
}

// This lookup runs the other way, from a usage to the Mac's virtual key code.
TEST(HidUsage, MacKeyCodes) {
    struct Vector {
        const char* key;
        uint32_t usage;
        // Optional because 0 is a real code, that of A. Only nullopt means that the Mac has no
        // code for the key.
        std::optional<uint16_t> mac;
    };
    const Vector vectors[] = {
        {"A", hid::a, 0},
        {"M", hid::m, 46},
        {"Space", hid::space, 49},
        {"Escape", hid::escape, 53},
        {"right Alt", hid::altRight, 61},
        {"left Meta", hid::metaLeft, 55},
        {"Print Screen", hid::key(0x46), std::nullopt},
        {"Fn (not on the keyboard page)", hid::fn, std::nullopt},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        EXPECT_EQ(macKeyCodeOf(v.usage), v.mac);
    }
}

TEST(HidUsage, QtKeyVectors) {
    struct Vector {
        int key;
        // Qt gives the digit row and the keypad the same key value, so this flag has to separate
        // them: Key_1 is 0x7001E without it and 0x70059 with it.
        bool keypad;
        uint32_t usage;
    };
    // Key_Control, Key_Shift, Key_Alt and Key_Meta do not say which hand was used and go to the
    // left-hand usage, while Key_Super_R and Key_AltGr go to the right. A shifted symbol goes to
    // the key that carries it on a US layout, so Key_Exclam and Key_1 share 0x7001E.
    const Vector vectors[] = {
        {Qt::Key_A, false, 0x70004},        {Qt::Key_M, false, 0x70010},        {Qt::Key_Z, false, 0x7001D},
        {Qt::Key_1, false, 0x7001E},        {Qt::Key_9, false, 0x70026},        {Qt::Key_0, false, 0x70027},
        {Qt::Key_1, true, 0x70059},         {Qt::Key_0, true, 0x70062},         {Qt::Key_Return, false, 0x70028},
        {Qt::Key_Enter, true, 0x70058},     {Qt::Key_Escape, false, 0x70029},   {Qt::Key_Space, false, 0x7002C},
        {Qt::Key_CapsLock, false, 0x70039}, {Qt::Key_F1, false, 0x7003A},       {Qt::Key_F12, false, 0x70045},
        {Qt::Key_F13, false, 0x70068},      {Qt::Key_Control, false, 0x700E0},  {Qt::Key_Shift, false, 0x700E1},
        {Qt::Key_Alt, false, 0x700E2},      {Qt::Key_Meta, false, 0x700E3},     {Qt::Key_Super_R, false, 0x700E7},
        {Qt::Key_AltGr, false, 0x700E6},    {Qt::Key_Minus, false, 0x7002D},    {Qt::Key_Minus, true, 0x70056},
        {Qt::Key_Exclam, false, 0x7001E},   {Qt::Key_Question, false, 0x70038}, {Qt::Key_Left, false, 0x70050},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        EXPECT_EQ(hidUsageFromQtKey(v.key, v.keypad), std::optional<uint32_t>(v.usage));
    }
    EXPECT_FALSE(hidUsageFromQtKey(Qt::Key_unknown));
}

// Vectors: X11 keysyms (X11/keysymdef.h) and the physical key that carries
// them on a US layout.
TEST(HidUsage, X11KeysymVectors) {
    struct Vector {
        uint32_t keysym;
        const char* name;
        uint32_t usage;
    };
    // Several keysyms may lead to one key: "a" and "A", "1" and "exclam", or KP_7 and KP_Home,
    // which are one keypad key with and without Num Lock. The F keys need care: the keysyms run on
    // from F12 (0xFFC9) to F13 (0xFFCA), but the usages jump from 0x70045 to 0x70068, so a single
    // offset cannot cover both.
    const Vector vectors[] = {
        {0x61, "a", 0x70004},           {0x41, "A", 0x70004},
        {0x6D, "m", 0x70010},           {0x31, "1", 0x7001E},
        {0x30, "0", 0x70027},           {0x21, "exclam", 0x7001E},
        {0x3F, "question", 0x70038},    {0x5C, "backslash", 0x70031},
        {0x27, "apostrophe", 0x70034},  {0x20, "space", 0x7002C},
        {0xFF1B, "Escape", 0x70029},    {0xFF0D, "Return", 0x70028},
        {0xFF08, "BackSpace", 0x7002A}, {0xFF09, "Tab", 0x7002B},
        {0xFFE5, "Caps_Lock", 0x70039}, {0xFFE3, "Control_L", 0x700E0},
        {0xFFE4, "Control_R", 0x700E4}, {0xFFE1, "Shift_L", 0x700E1},
        {0xFFE9, "Alt_L", 0x700E2},     {0xFE03, "ISO_Level3_Shift", 0x700E6},
        {0xFFEB, "Super_L", 0x700E3},   {0xFFEC, "Super_R", 0x700E7},
        {0xFFBE, "F1", 0x7003A},        {0xFFC9, "F12", 0x70045},
        {0xFFCA, "F13", 0x70068},       {0xFF50, "Home", 0x7004A},
        {0xFF52, "Up", 0x70052},        {0xFFFF, "Delete", 0x7004C},
        {0xFF8D, "KP_Enter", 0x70058},  {0xFFB0, "KP_0", 0x70062},
        {0xFFB7, "KP_7", 0x7005F},      {0xFF95, "KP_Home", 0x7005F},
        {0xFFAF, "KP_Divide", 0x70054},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(hidUsageFromX11Keysym(v.keysym), std::optional<uint32_t>(v.usage));
    }
    EXPECT_FALSE(hidUsageFromX11Keysym(0x00E9));  // eacute: no key of its own on a US layout
    EXPECT_FALSE(hidUsageFromX11Keysym(0));
}

TEST(HidUsage, KeyEventPrefersThePhysicalCode) {
    // On a French (AZERTY) layout the key that types "a" is physically Q.
    EXPECT_EQ(hidUsageOfKeyEvent(24, 0x61, Qt::Key_A, false), std::optional<uint32_t>(0x70014));
    // Key code 0 maps to nothing, so the usage has to come from what the key types. The result is
    // the key of "a" on a US layout, 0x70004, and no longer the physical position.
    EXPECT_EQ(hidUsageOfKeyEvent(0, 0x61, Qt::Key_A, false), std::optional<uint32_t>(0x70004));
    EXPECT_EQ(hidUsageOfKeyEvent(0, 0, Qt::Key_A, false), std::optional<uint32_t>(0x70004));
    // With no source that names a key the result is empty, not a usage of 0.
    EXPECT_EQ(hidUsageOfKeyEvent(0, 0, Qt::Key_unknown, false), std::nullopt);
}

}  // namespace
}  // namespace kavru
