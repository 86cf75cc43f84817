/*
 * Checks the push-to-talk and toggle shortcut services on two points: what they leave in the
 * keychain after a change, and which holder shortcutHolder names for a candidate shortcut. Both
 * services share the fixture's store but keep separate items, push_to_talk and toggle_shortcuts.
 * Stored JSON is compared as literal text, so field names and field order are pinned along with
 * the values. The holder tests first put the services into a known state, then vary the candidate,
 * the holder left out and the default flag.
 */
#include "core/settings/shortcut_prefs.h"
#include "settings_test_support.h"

namespace kavru::test {
namespace {

using M = ShortcutModifier;

// Usage 0x70041 is 458817 in decimal, the number the stored JSON shows in the tests below.
const VoiceShortcut kF8 = KeyShortcut{0x70041, {}, QStringLiteral("F8")};
const VoiceShortcut kBack = MouseShortcut{MouseSideButton::back};

class ShortcutPrefsTest : public SettingsTest {
protected:
    // The store is a base class member, so it is built before both services and destroyed after
    // them.
    PushToTalkService ptt{store};
    ToggleShortcutService toggles{store};
};

TEST_F(ShortcutPrefsTest, PushToTalkKeepsItsShortcutAcrossModes) {
    // The item is seeded before load(), through the setting's own toJson(), so load() has to read
    // back the same format that the service writes.
    store.set(QStringLiteral("push_to_talk"),
              QString::fromStdString(PushToTalkSetting{InputMode::openMic, kF8}.toJson().dump()));
    run(ptt.load());
    EXPECT_FALSE(ptt.isOn());
    EXPECT_EQ(ptt.setting().shortcut, std::optional<VoiceShortcut>(kF8));

    // Called without an argument, this reuses the shortcut that load() found while the mode was
    // still open mic.
    run(ptt.choosePushToTalk());
    EXPECT_TRUE(ptt.isOn());
    EXPECT_EQ(store.get(QStringLiteral("push_to_talk")),
              QStringLiteral(R"({"mode":"pushToTalk","shortcut":{"kind":"key","usage":458817,"label":"F8"}})"));

    // Going back to open mic keeps the item, because the remembered F8 key would otherwise be
    // lost.
    run(ptt.chooseOpenMic());
    EXPECT_FALSE(ptt.isOn());
    EXPECT_EQ(store.get(QStringLiteral("push_to_talk")),
              QStringLiteral(R"({"mode":"openMic","shortcut":{"kind":"key","usage":458817,"label":"F8"}})"));
}

TEST_F(ShortcutPrefsTest, PushToTalkWithoutAnyShortcutDoesNothingAndDefaultDeletes) {
    run(ptt.load());
    run(ptt.choosePushToTalk());
    // With no shortcut loaded or passed in, the call is dropped: the mode stays open mic and the
    // keychain is not touched.
    EXPECT_FALSE(ptt.isOn());
    EXPECT_TRUE(store.mutations().empty());

    // Seeded after load(), so the service has not seen this value. Choosing open mic must still
    // delete the item, although the mode does not change.
    store.set(QStringLiteral("push_to_talk"), QStringLiteral("stale"));
    run(ptt.chooseOpenMic());
    EXPECT_FALSE(store.contains(QStringLiteral("push_to_talk"))) << "open mic without a shortcut is no item";
}

TEST_F(ShortcutPrefsTest, ToggleShortcutsRecordResetAndDefaults) {
    run(toggles.load());
    // With nothing recorded, shortcutOf answers with the default, while isRecorded tells that
    // fallback apart from a recorded choice.
    EXPECT_EQ(toggles.shortcutOf(ToggleAction::mute),
              VoiceShortcut(KeyShortcut{hid::m, {M::control, M::shift}, QStringLiteral("M")}));
    EXPECT_EQ(toggles.shortcutOf(ToggleAction::deafen),
              VoiceShortcut(KeyShortcut{hid::d, {M::control, M::shift}, QStringLiteral("D")}));
    EXPECT_EQ(ToggleShortcutService::defaultOf(ToggleAction::mute).label, QStringLiteral("M"));
    EXPECT_FALSE(toggles.isRecorded(ToggleAction::mute));

    // Deafen is recorded first, yet the JSON lists mute first: the order of the fields does not
    // follow the order of recording.
    run(toggles.record(ToggleAction::deafen, kBack));
    run(toggles.record(ToggleAction::mute, kF8));
    EXPECT_EQ(store.get(QStringLiteral("toggle_shortcuts")),
              QStringLiteral(
                  R"({"mute":{"kind":"key","usage":458817,"label":"F8"},"deafen":{"kind":"mouse","button":"back"}})"));
    EXPECT_EQ(toggles.shortcutOf(ToggleAction::mute), kF8);

    run(toggles.reset(ToggleAction::deafen));
    EXPECT_EQ(store.get(QStringLiteral("toggle_shortcuts")),
              QStringLiteral(R"({"mute":{"kind":"key","usage":458817,"label":"F8"}})"));
    // Resetting the last recorded action deletes the item instead of leaving an empty object.
    run(toggles.reset(ToggleAction::mute));
    EXPECT_FALSE(store.contains(QStringLiteral("toggle_shortcuts")));
}

TEST_F(ShortcutPrefsTest, HolderTable) {
    // Push-to-talk takes the back button, while both toggles stay on their defaults, which the
    // rows below rely on.
    run(ptt.choosePushToTalk(kBack));
    // Physical keys other than K and M. Rows that use them with the label K or M can match only by
    // label.
    const uint32_t keyP = 0x70013;
    const uint32_t semicolon = 0x70033;
    struct Case {
        const char* name;
        VoiceShortcut shortcut;
        // The holder left out of the search, normally the one being set, so that it does not
        // conflict with itself. An empty value leaves nobody out.
        std::optional<ShortcutHolder> except;
        bool isDefault;
        std::optional<ShortcutHolder> holder;
    };
    // Matching against the fixed shortcuts and unrecorded defaults goes by label: the P key
    // showing "K" with Ctrl gives commandMenu, while the real K key without a label gives no
    // holder.
    const Case cases[] = {
        {"Ctrl+K labelled K", KeyShortcut{hid::k, {M::control}, QStringLiteral("K")}, ShortcutHolder::mute, false,
         ShortcutHolder::commandMenu},
        {"Ctrl+5", KeyShortcut{hid::digit1 + 4, {M::control}, QStringLiteral("5")}, ShortcutHolder::mute, false,
         ShortcutHolder::destinations},
        {"Ctrl+K on another key that shows K", KeyShortcut{keyP, {M::control}, QStringLiteral("K")},
         ShortcutHolder::mute, false, ShortcutHolder::commandMenu},
        {"Ctrl+K without a label matches nothing by label", KeyShortcut{hid::k, {M::control}, std::nullopt},
         ShortcutHolder::mute, false, std::nullopt},
        {"Ctrl+Shift+M is the default mute", KeyShortcut{hid::m, {M::control, M::shift}, QStringLiteral("M")},
         ShortcutHolder::deafen, false, ShortcutHolder::mute},
        {"Ctrl+Shift on a key labelled M is the default mute",
         KeyShortcut{semicolon, {M::control, M::shift}, QStringLiteral("M")}, ShortcutHolder::deafen, false,
         ShortcutHolder::mute},
        {"the default mute, asked for mute itself", KeyShortcut{hid::m, {M::control, M::shift}, QStringLiteral("M")},
         ShortcutHolder::mute, false, std::nullopt},
        {"the push-to-talk button, asked for push-to-talk", kBack, ShortcutHolder::pushToTalk, false, std::nullopt},
        {"the push-to-talk button, asked for mute", kBack, ShortcutHolder::mute, false, ShortcutHolder::pushToTalk},
        {"another mouse button", MouseShortcut{MouseSideButton::forward}, ShortcutHolder::mute, false, std::nullopt},
        {"Ctrl+Shift+D for mute", KeyShortcut{hid::d, {M::control, M::shift}, QStringLiteral("D")},
         ShortcutHolder::mute, false, ShortcutHolder::deafen},
        {"a free key", KeyShortcut{0x70042, {}, QStringLiteral("F9")}, ShortcutHolder::mute, false, std::nullopt},
        {"nothing left out", KeyShortcut{hid::k, {M::control}, QStringLiteral("K")}, std::nullopt, false,
         ShortcutHolder::commandMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortcutHolder(c.shortcut, ptt, c.except, toggles, c.isDefault), c.holder);
    }
}

TEST_F(ShortcutPrefsTest, RecordedShortcutsCompareByKeyUnlessResettingToADefault) {
    // Mute recorded on F8; deafen recorded on the physical M key with Ctrl+Shift but showing "Ö".
    run(toggles.record(ToggleAction::mute, kF8));
    run(toggles.record(ToggleAction::deafen, KeyShortcut{hid::m, {M::control, M::shift}, QStringLiteral("Ö")}));
    // defaultOf ignores what is recorded, so this is Ctrl+Shift+M although mute now sits on F8. It
    // shares key and modifiers with the recorded deafen shortcut but not the label, so the two
    // comparisons below give opposite answers.
    const VoiceShortcut defaultMute = ToggleShortcutService::defaultOf(ToggleAction::mute);
    // By physical key, deafen holds Ctrl+Shift+(M key).
    EXPECT_EQ(shortcutHolder(defaultMute, ptt, ShortcutHolder::mute, toggles), ShortcutHolder::deafen);
    // Resetting mute to its default compares by label: "M" is not "Ö".
    EXPECT_EQ(shortcutHolder(defaultMute, ptt, ShortcutHolder::mute, toggles, true), std::nullopt);
}

}  // namespace
}  // namespace kavru::test
