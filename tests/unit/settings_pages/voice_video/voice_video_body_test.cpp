// The voice and video page's facade over the real device picks and
// microphone test on fakes: the device fields, the microphone warning, the
// level line, the output volume, the input mode, the voice shortcut rows
// with their refusals, and the notes on shortcuts outside the window.

#include "features/settings/voice_video_body.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/settings/voice_video_fakes.h"
#include "tests/support/loop_test.h"
#include "tests/unit/settings_pages/voice_video/voice_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kavru::settings::test {
namespace {

// Tests act on the page through the facade and check the fakes in `rig` for what was stored, asked
// or run. Work is queued, so drain() comes between an action and the check of its result.
class VoiceVideoBodyTest : public kavru::test::LoopTest {
protected:
    // Every store is loaded before a page opens, so the facade starts from loaded values.
    VoiceVideoBodyTest() {
        runTask(rig.microphone.load());
        runTask(rig.speaker.load());
        runTask(rig.volume.load());
        runTask(rig.noiseSuppression.load());
        runTask(rig.pushToTalk.load());
        runTask(rig.toggles.load());
        window.resize(40, 40);
    }
    // The facade uses the rig, theme and navigator, so it goes first. Draining then lets the work
    // it left behind finish while those still exist.
    ~VoiceVideoBodyTest() override {
        body.reset();
        drain();
    }

    // Replaces the page that was open, so a reference from an earlier call dangles afterwards. The
    // new facade is built before the old one is destroyed, and both work on the same rig.
    VoiceVideoBodyFacade& open() {
        body = std::make_unique<VoiceVideoBodyFacade>(rig.services(), theme, navigator);
        drain();
        return *body;
    }
    // A missing key reads as "(none)", which keeps it apart from a key stored with an empty value.
    QString item(const char* key) const {
        return rig.keychain.get(QString::fromLatin1(key)).value_or(QStringLiteral("(none)"));
    }
    // A member the map lacks also reads as an empty string, so an empty result means "absent or
    // empty".
    static QString fieldValue(const QVariantMap& field, const char* member) {
        return field.value(QString::fromLatin1(member)).toString();
    }

    ThemeController theme{clock};
    account::test::FakeNavigator navigator;
    VoiceVideoRig rig{clock};
    VvWindow window;
    std::unique_ptr<VoiceVideoBodyFacade> body;
};

TEST_F(VoiceVideoBodyTest, DeviceFieldsListTickAndWord) {
    // Stored before the page opens, as if the microphone had been unplugged since it was chosen.
    runTask(rig.microphone.setDeviceId(QStringLiteral("mic-gone")));
    auto& page = open();
    const QVariantList microphones = page.microphones();
    ASSERT_EQ(microphones.size(), 2) << "the \"default\" entry is left out";
    EXPECT_EQ(microphones[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Microphone"))
        << "a blank label is the kind's word";
    EXPECT_EQ(page.tickedMicrophone(), QString()) << "a stored microphone that is not listed ticks the default";
    EXPECT_EQ(page.microphoneText(), QStringLiteral("System default"));
    EXPECT_EQ(item("chosen_microphone"), QStringLiteral("mic-gone")) << "the stored choice is left unchanged";

    page.pickMicrophone(QStringLiteral("mic-usb"), false);
    drain();
    EXPECT_EQ(page.microphoneText(), QStringLiteral("USB Microphone"));
    page.pickSpeaker(QStringLiteral("spk-head"), false);
    drain();
    EXPECT_EQ(page.speakerText(), QStringLiteral("Headphones"));
    // The system default is picked with an empty id and `true`, a listed device with its id and
    // `false`.
    page.pickSpeaker(QString(), true);
    page.pickMicrophone(QString(), true);
    drain();
    EXPECT_EQ(item("chosen_speaker"), QStringLiteral("(none)")) << "the system default deletes the key";
    EXPECT_EQ(item("chosen_microphone"), QStringLiteral("(none)"));
    EXPECT_EQ(page.speakerText(), QStringLiteral("System default"));

    // The language and both device failures are set up before the page is opened again. From that
    // point `page` refers to a destroyed facade, so only `again` may be used.
    theme.setLanguage(QStringLiteral("tr"));
    rig.devices.microphonesFail = true;
    rig.devices.speakers.clear();
    auto& again = open();
    EXPECT_EQ(again.microphoneText(), QStringLiteral("Mikrofon bulunamadı.")) << "a failed list is an empty one";
    EXPECT_EQ(again.speakerText(), QStringLiteral("Hoparlör ya da kulaklık bulunamadı."));
    EXPECT_TRUE(again.microphones().isEmpty());
}

// The choice is stored even when the room's microphone will not take it. The warning is therefore
// separate from the stored value and is cleared by the next choice that works.
TEST_F(VoiceVideoBodyTest, AMicrophoneThatWouldNotTakeWarnsUntilTheNextChoice) {
    auto& page = open();
    // The fake room gives this answer to the next choice, so it must be set before the pick.
    rig.room.microphoneOutcome = calls::ChoiceOutcome::wouldNotTake;
    page.pickMicrophone(QStringLiteral("mic-usb"), false);
    drain();
    EXPECT_TRUE(page.microphoneWarning());
    EXPECT_EQ(item("chosen_microphone"), QStringLiteral("mic-usb")) << "the stored choice stays the new one";
    rig.room.microphoneOutcome = calls::ChoiceOutcome::moved;
    page.pickMicrophone(QString(), true);
    drain();
    EXPECT_FALSE(page.microphoneWarning());
}

// The line shows the square root of a level, which lifts quiet sounds: 0.25 is drawn as 0.5. It
// has two sources, and the running test wins over the room.
TEST_F(VoiceVideoBodyTest, TheLevelLineFollowsTheTestWhileItRunsElseTheRoom) {
    auto& page = open();
    auto line = [&page] { return page.micLevels()->fraction(); };
    rig.room.sendLevel(0.5);
    drain();
    EXPECT_DOUBLE_EQ(line(), std::sqrt(0.5)) << "the room's microphone, drawn as its square root";
    page.toggleTest();
    drain();
    ASSERT_TRUE(page.testRunning());
    // Starting the test draws nothing new by itself; its level is read once the clock has moved on
    // by one interval.
    clock.advance(calls::kMicrophoneLevelEveryMs);
    drain();
    EXPECT_DOUBLE_EQ(line(), 0.5) << "the test's loop (0.25)";
    // Had the line followed the room, it would show about 0.95 instead of staying at 0.5.
    rig.room.sendLevel(0.9);
    drain();
    EXPECT_DOUBLE_EQ(line(), 0.5) << "room levels wait while the test runs";
    page.toggleTest();
    drain();
    EXPECT_FALSE(page.testRunning());
    EXPECT_DOUBLE_EQ(line(), 0.0) << "the stopped test empties the line";
    // The square root of 1.5 is about 1.22, past the end of the line, so it is held at 1. It also
    // shows that room levels count again after the test.
    rig.room.sendLevel(1.5);
    drain();
    EXPECT_DOUBLE_EQ(line(), 1.0) << "clamped";
}

// A running test must not outlive the page being seen. Leaving the screen and destroying the
// facade are checked separately, as each has to stop it.
TEST_F(VoiceVideoBodyTest, OffScreenOrGoneTheTestStops) {
    auto& page = open();
    page.toggleTest();
    drain();
    // Asks the test itself and not the page, because the last check comes after the page is gone.
    ASSERT_TRUE(rig.test.running().value());
    // Coming on screen must leave a running test alone; only the change to off screen stops it.
    page.setOnScreen(true);
    drain();
    EXPECT_TRUE(rig.test.running().value());
    page.setOnScreen(false);
    drain();
    EXPECT_FALSE(rig.test.running().value());

    page.toggleTest();
    drain();
    ASSERT_TRUE(rig.test.running().value());
    // `page` dangles from here on, so only the rig may be asked.
    body.reset();
    drain();
    EXPECT_FALSE(rig.test.running().value());
}

// With the room busy the page reports the test as blocked, and toggling has no effect.
TEST_F(VoiceVideoBodyTest, ARoomUpBlocksTheTest) {
    auto& page = open();
    rig.room.busy().set(true);
    drain();
    EXPECT_TRUE(page.testBlocked());
    page.toggleTest();
    drain();
    EXPECT_FALSE(page.testRunning());
}

TEST_F(VoiceVideoBodyTest, TheVolumeIsWrittenOnlyAtTheEndOfADrag) {
    auto& page = open();
    const struct {
        const char* what;
        const char* action;  // "drag", "end" or "reset"
        // The value handed to the action; a reset takes none, so its 0 is not used.
        double value;
        double volume;
        const char* stored;
        const char* english;
        const char* turkish;
    } steps[] = {
        {"dragging applies at once", "drag", 0.8, 0.8, "(none)", "80%", "%80"},
        {"the end of the drag writes", "end", 0.8, 0.8, "0.8", "80%", "%80"},
        {"a drag changes nothing stored", "drag", 1.5, 1.5, "0.8", "150%", "%150"},
        {"ending at 100% deletes the key", "end", 1.0, 1.0, "(none)", "100%", "%100"},
        {"the top", "end", 2.0, 2.0, "2", "200%", "%200"},
        {"reset", "reset", 0, 1.0, "(none)", "100%", "%100"},
        {"the bottom", "end", 0.0, 0.0, "0", "0%", "%0"},
    };
    for (const auto& s : steps) {
        const QString action = QString::fromLatin1(s.action);
        if (action == u"drag") page.dragVolume(s.value);
        if (action == u"end") page.endVolumeDrag(s.value);
        if (action == u"reset") page.resetVolume();
        // Lets the write finish before the stored item is read.
        drain();
        EXPECT_DOUBLE_EQ(page.volume(), s.volume) << s.what;
        EXPECT_EQ(item("output_volume"), QString::fromLatin1(s.stored)) << s.what;
        EXPECT_EQ(outputVolumeText(u"en", page.volume()), QString::fromLatin1(s.english)) << s.what;
        EXPECT_EQ(outputVolumeText(u"tr", page.volume()), QString::fromLatin1(s.turkish)) << s.what;
    }
}

// With no shortcut remembered, picking push to talk has to record one first. Escape falls back to
// open mic, while a recorded key switches the mode. Later picks reuse that key and skip the
// recording.
TEST_F(VoiceVideoBodyTest, PushToTalkRecordsOnceThenSwitchesWithoutRecording) {
    auto& page = open();
    page.pickInputMode(QStringLiteral("pushToTalk"));
    EXPECT_TRUE(page.pushToTalkSelected()) << "selected while recording";
    EXPECT_TRUE(page.pushToTalkField().value(QStringLiteral("recording")).toBool());
    vvSendKey(window, kVvEscape, true);
    drain();
    EXPECT_FALSE(page.pushToTalkSelected());
    // The cancelled recording left nothing behind, so the next pick has to record again.
    EXPECT_EQ(item("push_to_talk"), QStringLiteral("(none)"));

    page.pickInputMode(QStringLiteral("pushToTalk"));
    vvSendKey(window, kVvF5, true);
    drain();
    EXPECT_TRUE(page.pushToTalkSelected());
    EXPECT_EQ(fieldValue(page.pushToTalkField(), "name"), QStringLiteral("F5"));
    // The count is still 1 after two picks, so the cancelled one asked for nothing. The request
    // comes when push to talk is really switched on.
    EXPECT_EQ(rig.monitoring.requests, 1);

    page.pickInputMode(QStringLiteral("openMic"));
    drain();
    EXPECT_FALSE(page.pushToTalkSelected());
    page.pickInputMode(QStringLiteral("pushToTalk"));
    drain();
    EXPECT_TRUE(page.pushToTalkSelected());
    EXPECT_FALSE(page.pushToTalkField().value(QStringLiteral("recording")).toBool()) << "the remembered shortcut";
    // Switching on again with the remembered key requests monitoring again, even though nothing
    // was recorded.
    EXPECT_EQ(rig.monitoring.requests, 2);
    page.pickInputMode(QStringLiteral("pushToTalk"));
    drain();
    EXPECT_EQ(rig.monitoring.requests, 2) << "already on: nothing happens";
}

// Each row puts the shortcuts into a known state, records on one control and compares the refusal.
// A control may take its own shortcut again, but not one held by another control or by the app's
// fixed shortcuts.
TEST_F(VoiceVideoBodyTest, ATakenShortcutIsRefusedAndNothingIsStored) {
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        const char* what;
        // Push to talk keeps its button while open mic is on, and a button that is only remembered
        // still counts as taken.
        bool pushToTalkOnMouseBack;
        bool deafenRecordedAsCtrlShiftM;
        const char* control;
        std::vector<RecorderKeyPress> keys;  // empty: the mouse back button
        const char* refusal;                 // empty: recorded
    } cases[] = {
        {"deafen on mute's default", false, false, "deafen", {{kVvM, ctrlShift}}, "Already used for Mute"},
        {"Ctrl+K", false, false, "mute", {{kVvK, Qt::ControlModifier}}, "Already used for the command menu"},
        {"Ctrl+5",
         false,
         false,
         "mute",
         {{kVvDigit5, Qt::ControlModifier}},
         "Already used to go to Chats, Friends, Servers and Settings"},
        {"push-to-talk's mouse button, in open mic", true, false, "mute", {}, "Already used for Push to talk"},
        {"the row's own shortcut", false, false, "mute", {{kVvM, ctrlShift}}, ""},
        {"push-to-talk on mute's default", false, false, "pushToTalk", {{kVvM, ctrlShift}}, "Already used for Mute"},
        {"mute on deafen's recorded one", false, true, "mute", {{kVvM, ctrlShift}}, "Already used for Deafen"},
    };
    for (const auto& c : cases) {
        // The rig lives through all rows, so each one first undoes the choices of the row before.
        // Open mic does not forget the push to talk button, but the rows after the mouse one press
        // only keys, so it cannot clash with them.
        runTask(rig.pushToTalk.chooseOpenMic());
        if (c.pushToTalkOnMouseBack) {
            runTask(rig.pushToTalk.choosePushToTalk(MouseShortcut{MouseSideButton::back}));
            runTask(rig.pushToTalk.chooseOpenMic());
        }
        runTask(rig.toggles.reset(ToggleAction::mute));
        runTask(rig.toggles.reset(ToggleAction::deafen));
        if (c.deafenRecordedAsCtrlShiftM) {
            // Goes straight to the store and not through the page. Mute's default and deafen's
            // recorded shortcut are then both Ctrl+Shift+M, and the same press that mute may
            // normally repeat is refused because deafen holds it.
            runTask(rig.toggles.record(
                ToggleAction::deafen,
                KeyShortcut{hid::m, {ShortcutModifier::control, ShortcutModifier::shift}, QStringLiteral("M")}));
        }
        // Taken after the setup and before the page opens, so any later difference comes from the
        // recording.
        const QString before = item("toggle_shortcuts") + item("push_to_talk");
        auto& page = open();
        const QString control = QString::fromLatin1(c.control);
        page.startRecording(control);
        if (c.keys.empty()) {
            vvSendMouse(window, Qt::BackButton);
            vvSendMouse(window, Qt::BackButton, QEvent::MouseButtonRelease);
        }
        for (const RecorderKeyPress& press : c.keys) {
            // Only Ctrl gets its own key events. Shift is present just in the modifiers of the M
            // press, which is enough for Ctrl+Shift+M to be recognised.
            if (press.modifiers.testFlag(Qt::ControlModifier)) vvSendKey(window, kVvLeftCtrl, true);
            vvSendKey(window, press.key, true, press.modifiers);
            // The press has already ended the recording, so these releases must not change the
            // result.
            vvSendKey(window, press.key, false, press.modifiers);
            if (press.modifiers.testFlag(Qt::ControlModifier)) vvSendKey(window, kVvLeftCtrl, false, press.modifiers);
        }
        drain();
        const QVariantMap field = control == u"mute"     ? page.muteField()
                                  : control == u"deafen" ? page.deafenField()
                                                         : page.pushToTalkField();
        EXPECT_FALSE(field.value(QStringLiteral("recording")).toBool()) << c.what;
        EXPECT_EQ(fieldValue(field, "refusal"), QString::fromUtf8(c.refusal)) << c.what;
        if (*c.refusal) {
            // The two items are joined, so a write to either one shows up as a difference.
            EXPECT_EQ(item("toggle_shortcuts") + item("push_to_talk"), before) << c.what << ": nothing stored";
        }
    }
}

// A row cannot go back to its default while another row holds that default, so the steps depend on
// order: mute leaves Ctrl+Shift+M, deafen takes it, and mute's reset is refused until deafen gives
// it up.
TEST_F(VoiceVideoBodyTest, AToggleRowRecordsResetsAndRefusesAReset) {
    auto& page = open();
    EXPECT_EQ(fieldValue(page.muteField(), "name"), QStringLiteral("Ctrl+Shift+M"));
    EXPECT_FALSE(page.muteField().value(QStringLiteral("recorded")).toBool());
    page.startRecording(QStringLiteral("mute"));
    EXPECT_EQ(fieldValue(page.muteField(), "name"), QString()) << "no name while recording";
    vvSendKey(window, kVvF5, true);
    drain();
    EXPECT_TRUE(page.muteField().value(QStringLiteral("recorded")).toBool());
    EXPECT_EQ(fieldValue(page.muteField(), "name"), QStringLiteral("F5"));

    // Mute is on F5 by now, which frees its default for deafen.
    page.startRecording(QStringLiteral("deafen"));
    vvSendKey(window, kVvLeftCtrl, true);
    vvSendKey(window, kVvM, true, Qt::ControlModifier | Qt::ShiftModifier);
    drain();
    EXPECT_EQ(fieldValue(page.deafenField(), "name"), QStringLiteral("Ctrl+Shift+M")) << "mute no longer has it";

    // Resetting would give mute Ctrl+Shift+M again while deafen holds it, so the row keeps F5 and
    // shows why.
    page.resetToggle(QStringLiteral("mute"));
    drain();
    EXPECT_EQ(fieldValue(page.muteField(), "refusal"), QStringLiteral("Already used for Deafen"));
    EXPECT_EQ(fieldValue(page.muteField(), "name"), QStringLiteral("F5")) << "nothing is reset";

    // Deafen goes first to free the shortcut, then mute can take it back. With both at their
    // defaults, the stored key disappears altogether.
    page.resetToggle(QStringLiteral("deafen"));
    page.resetToggle(QStringLiteral("mute"));
    drain();
    EXPECT_EQ(fieldValue(page.muteField(), "refusal"), QString());
    EXPECT_EQ(item("toggle_shortcuts"), QStringLiteral("(none)"));

    page.startRecording(QStringLiteral("mute"));
    // Toggle rows record strictly, so a bare M is refused because it types a character.
    vvSendKey(window, kVvM, true);
    drain();
    EXPECT_EQ(fieldValue(page.muteField(), "refusal"), QStringLiteral("Press it with Ctrl or Super"));
    page.startRecording(QStringLiteral("mute"));
    EXPECT_EQ(fieldValue(page.muteField(), "refusal"), QString()) << "a new recording clears the refusal";
    // Ends the recording that was started only to clear the refusal.
    page.cancelRecording(QStringLiteral("mute"));
}

// Permission to watch keys matters only once a shortcut is meant to work outside the window. The
// same answers are therefore tried twice, before and after one is recorded, and only the second
// round may show a note.
TEST_F(VoiceVideoBodyTest, TheNotesAskOnlyWhileAShortcutWorksOutsideTheWindow) {
    auto& page = open();
    EXPECT_EQ(rig.monitoring.asks, 0) << "nothing in force: no question";
    EXPECT_EQ(page.monitoringNote(), QString());

    const struct {
        calls::InputMonitoring answer;
        const char* note;
    } answers[] = {
        {calls::InputMonitoring::refused,
         "Shortcuts work only while Kavru is focused: this desktop session doesn't let apps watch keys elsewhere."},
        {calls::InputMonitoring::reopen, "Quit and reopen Kavru so shortcuts work while another app is focused."},
        {calls::InputMonitoring::allowed, ""},
        {calls::InputMonitoring::notNeeded, ""},
    };
    for (const auto& a : answers) {
        rig.monitoring.answer = a.answer;
        // A resume makes the page look at the permission again, as the user may have changed it
        // while away.
        rig.resumes.deliver(true);
        drain();
        EXPECT_EQ(page.monitoringNote(), QString()) << "not in force yet";
    }
    // Recording a mute shortcut is what puts one in force; the defaults alone did not lead to a
    // question.
    runTask(rig.toggles.record(ToggleAction::mute, KeyShortcut{hid::f1, {}, QStringLiteral("F1")}));
    drain();
    for (const auto& a : answers) {
        // Recording may already have asked, so each round counts from here and expects exactly one
        // more question per resume.
        const int asked = rig.monitoring.asks;
        rig.monitoring.answer = a.answer;
        rig.resumes.deliver(true);
        drain();
        EXPECT_EQ(rig.monitoring.asks, asked + 1);
        // The notes hold no leftovers: allowed and notNeeded follow the two answers with text and
        // must clear it.
        EXPECT_EQ(page.monitoringNote(), QString::fromUtf8(a.note));
    }
}

}  // namespace
}  // namespace kavru::settings::test
