/*
 * Checks the voice bar from its text and level rules up to its working parts. The first tests are
 * tables over plain functions: microphone level, noise suppression lines, failure toasts, controls
 * and the return mark. The later ones drive VoiceBarScreen, AudioDeviceChevron and
 * NoiseSuppressionControl over scripted sources that log what they are asked. Changes and picks
 * settle on the event loop, so these tests drain after a step before they read its result.
 */
#include "base/async/completer.h"
#include "core/settings/shortcut_prefs.h"
#include "features/voice/audio_devices.h"
#include "features/voice/voice_bar.h"
#include "platform/keychain/memory_keychain_store.h"
#include "shared/design/toast_queue.h"
#include "tests/fakes/voice/voice_room_testbed.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavru::voice::test {
namespace {

const AppLocalizations& barEnglish() {
    return lookupAppLocalizations(u"en");
}
const AppLocalizations& barTurkish() {
    return lookupAppLocalizations(u"tr");
}

// Logs each opening of the room page. The log is not cleared between steps, so comparing it again
// later also shows that nothing was added.
class BarJournalDoors final : public VoiceBarDoors {
public:
    void openRoom() override { opened << QStringLiteral("room"); }
    QStringList opened;
};

// The ids and names are part of the expected values: a rejoin is logged as "join v1 s1 Lounge",
// and "s1" decides which server's bar is shown.
VoiceChannelState barStateOf(VoiceChannelStatus status, bool reconnecting = false) {
    VoiceChannelState state;
    state.status = status;
    state.channelId = QStringLiteral("v1");
    state.channelName = QStringLiteral("Lounge");
    state.serverId = QStringLiteral("s1");
    state.serverName = QStringLiteral("Home");
    state.isReconnecting = reconnecting;
    return state;
}

TEST(MicLevelFractionTest, TheSquareRootBetweenEmptyAndFull) {
    struct Case {
        double level;
        double fraction;
    };
    const Case cases[] = {
        {0.25, 0.5}, {0.01, 0.1}, {1.5, 1}, {1, 1}, {0, 0}, {-0.3, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(micLevelFraction(c.level), c.fraction) << c.level;
}

// The rules in order: not available, fallen back from High, checking, High not offered. The third
// row fits the first three of these, and only the first is shown.
TEST(NoiseSuppressionStatusTest, OneLineByTheFirstRuleThatHolds) {
    using L = NoiseSuppressionLevel;
    using K = NoiseSuppressionStatusKind;
    struct Case {
        // Null means that the answer isn't known yet. It gives no warning of its own, but it
        // doesn't hide that High isn't offered either.
        std::optional<bool> available;
        L level;
        HighOffered offered;
        bool fellBack;
        K kind;
        const char* text;
    };
    // The fallback line needs High to be the chosen level. With Medium chosen and fellBack true,
    // the sixth row passes it over and shows the checking line.
    const Case cases[] = {
        {std::nullopt, L::medium, HighOffered::unknown, false, K::none, ""},
        {true, L::medium, HighOffered::offered, false, K::none, ""},
        {false, L::high, HighOffered::checking, true, K::warning, "Noise suppression isn't available on this device."},
        {true, L::high, HighOffered::checking, true, K::warning, "Using Medium in this call: High couldn't keep up."},
        {true, L::high, HighOffered::notOffered, true, K::warning, "Using Medium in this call: High couldn't keep up."},
        {true, L::medium, HighOffered::checking, true, K::checking, "Checking this device…"},
        {std::nullopt, L::medium, HighOffered::notOffered, false, K::warning, "High isn't available on this device."},
        {true, L::off, HighOffered::notOffered, false, K::warning, "High isn't available on this device."},
    };
    for (const auto& c : cases) {
        const auto status = noiseSuppressionStatus(barEnglish(), c.available, c.level, c.offered, c.fellBack);
        EXPECT_EQ(status, (NoiseSuppressionStatus{c.kind, QString::fromUtf8(c.text)})) << c.text;
    }
    EXPECT_EQ(noiseSuppressionStatus(barTurkish(), true, L::medium, HighOffered::checking, false).text,
              QStringLiteral("Bu cihaz kontrol ediliyor…"));
    EXPECT_EQ(noiseSuppressionLevelLine(barTurkish(), L::medium),
              QStringLiteral("Vantilatör ve klavye gibi sürekli gürültüleri süzer."));
}

// A toast appears only where the user would otherwise believe something false. Turning suppression
// off never gives one, High that would not take does, and a choice that is only remembered stays
// silent. For devices, wouldNotTake is the one outcome with a toast.
TEST(AudioMenuToastTest, OnlyTheFailuresTheUserMustKnow) {
    using L = NoiseSuppressionLevel;
    using P = NoiseSuppressionPick;
    struct NoiseCase {
        L level;
        P pick;
        std::optional<QString> toast;
    };
    // Medium gets a toast when suppression is unavailable but not for wouldNotTake, since the High
    // toast speaks of a call that stays on Medium.
    const NoiseCase noise[] = {
        {L::off, P::unavailable, std::nullopt},
        {L::off, P::wouldNotTake, std::nullopt},
        {L::medium, P::unavailable, QStringLiteral("Noise suppression couldn't start.")},
        {L::high, P::wouldNotTake, QStringLiteral("High noise suppression couldn't start. This call stays on Medium.")},
        {L::medium, P::wouldNotTake, std::nullopt},
        {L::high, P::engaged, std::nullopt},
        {L::high, P::onlyRemembered, std::nullopt},
    };
    for (const auto& c : noise)
        EXPECT_EQ(noiseSuppressionPickToast(barEnglish(), c.level, c.pick), c.toast) << static_cast<int>(c.pick);

    using O = calls::ChoiceOutcome;
    struct DeviceCase {
        // A reference is enough here, because the lookup hands out references and the table copies
        // no texts.
        const AppLocalizations& texts;
        bool speaker;
        O outcome;
        std::optional<QString> toast;
    };
    const DeviceCase devices[] = {
        {barEnglish(), true, O::wouldNotTake,
         QStringLiteral("Couldn't switch to Desk. Still using the previous output.")},
        {barEnglish(), false, O::wouldNotTake,
         QStringLiteral("Couldn't switch to Desk. Still using the previous microphone.")},
        {barTurkish(), false, O::wouldNotTake,
         QStringLiteral("Desk cihazına geçilemedi. Önceki mikrofon kullanılmaya devam ediyor.")},
        {barEnglish(), true, O::moved, std::nullopt},
        {barEnglish(), true, O::onlyRemembered, std::nullopt},
        {barEnglish(), false, O::unavailable, std::nullopt},
    };
    for (const auto& c : devices)
        EXPECT_EQ(audioDevicePickToast(c.texts, c.speaker, QStringLiteral("Desk"), c.outcome), c.toast);
}

// Compares keys, enabled flags and the chevron in the order the bar shows them. The chevron is
// there only in the channel itself, not while connecting or in the rejoin window, although the
// same buttons are shown then.
TEST(VoiceBarControlViewsTest, KeysTonesAndEnablingByStatus) {
    struct Case {
        const char* tag;
        VoiceChannelState state;
        QStringList keys;
        QList<bool> enabled;
        bool chevron;
    };
    auto muted = barStateOf(VoiceChannelStatus::inChannel);
    muted.isMuted = true;
    muted.camera.on = true;
    const Case cases[] = {
        {"connecting",
         barStateOf(VoiceChannelStatus::connecting),
         {"voice-bar-share", "voice-bar-mute", "voice-bar-deafen"},
         {false, true, false},
         false},
        {"in",
         barStateOf(VoiceChannelStatus::inChannel),
         {"voice-bar-share", "voice-bar-mute", "voice-bar-deafen"},
         {true, true, true},
         true},
        {"rejoining",
         barStateOf(VoiceChannelStatus::lost, true),
         {"voice-bar-share", "voice-bar-mute", "voice-bar-deafen"},
         {false, true, true},
         false},
        {"camera",
         muted,
         {"voice-bar-share", "voice-bar-mute", "voice-bar-deafen", "voice-bar-camera-off"},
         {true, true, true, true},
         true},
        {"lost", barStateOf(VoiceChannelStatus::lost), {}, {}, false},
        {"closed", barStateOf(VoiceChannelStatus::closed), {}, {}, false},
    };
    for (const auto& c : cases) {
        QStringList keys;
        QList<bool> enabled;
        bool chevron = false;
        for (const auto& view : voiceBarControlViews(barEnglish(), c.state)) {
            keys << view.key;
            enabled << view.enabled;
            // Gathers the flag over all the views, so the row asks only whether some control
            // carries the chevron.
            chevron = chevron || view.deviceChevron;
        }
        EXPECT_EQ(keys, c.keys) << c.tag;
        EXPECT_EQ(enabled, c.enabled) << c.tag;
        EXPECT_EQ(chevron, c.chevron) << c.tag;
    }
    // The indexes follow the order checked in the camera row: 1 is mute, 2 is deafen and 3 is
    // camera off.
    const auto views = voiceBarControlViews(barTurkish(), muted);
    EXPECT_EQ(views[1], (VoiceBarControlView{"voice-bar-mute", "mic_off", "Sesi aç", "on", 1, true, true, true}));
    EXPECT_EQ(views[2].iconScale, 0.85);
    EXPECT_EQ(views[3].label, QStringLiteral("Kamerayı kapat"));
}

// The server name comes from the argument, not from the state, which says "Home" in every row:
// without the argument it is left out, and the Turkish row shows "Ev".
TEST(VoiceReturnMarkLinesTest, TooltipAndSpokenLabelByState) {
    auto sharing = barStateOf(VoiceChannelStatus::inChannel);
    // An empty RunningShare is enough, as these lines only ask whether a share is there.
    sharing.share.running = RunningShare{};
    struct Case {
        const AppLocalizations& texts;
        VoiceChannelState state;
        std::optional<QString> server;
        bool anyone;
        VoiceReturnMarkLines lines;
    };
    // Closed and lost name neither the server nor anyone's sharing, even when both are passed.
    // Otherwise the own share is spoken of as "sharing your screen" and someone else's as "someone
    // is sharing". The rejoin window reads like an ordinary session.
    const Case cases[] = {
        {barEnglish(),
         barStateOf(VoiceChannelStatus::closed),
         QStringLiteral("Home"),
         false,
         {"Lounge — This channel was deleted", "Voice channel Lounge — this channel was deleted"}},
        {barEnglish(),
         barStateOf(VoiceChannelStatus::lost),
         QStringLiteral("Home"),
         true,
         {"Lounge — Connection lost — click to rejoin", "Voice channel Lounge — connection lost, click to rejoin"}},
        {barEnglish(),
         sharing,
         QStringLiteral("Home"),
         false,
         {"Lounge · Home", "In voice channel Lounge, Home, sharing your screen — go to channel"}},
        {barEnglish(),
         barStateOf(VoiceChannelStatus::inChannel),
         std::nullopt,
         true,
         {"Lounge", "In voice channel Lounge, someone is sharing — go to channel"}},
        {barEnglish(),
         barStateOf(VoiceChannelStatus::lost, true),
         std::nullopt,
         false,
         {"Lounge", "In voice channel Lounge — go to channel"}},
        {barTurkish(),
         barStateOf(VoiceChannelStatus::connecting),
         QStringLiteral("Ev"),
         false,
         {"Lounge · Ev", "Ses kanalındasın: Lounge, Ev — kanala git"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(voiceReturnMarkLines(c.texts, c.state, c.server, c.anyone), c.lines) << c.lines.spoken.toStdString();
}

// The microphone list waits until the test completes micsReady, which holds an opening half done
// for as long as a test needs. The speaker list answers without waiting.
class ScriptedDeviceSource final : public AudioDeviceSource {
public:
    QCoro::Task<std::vector<calls::MicrophoneDevice>> microphones() override {
        ++listings;
        // Completed once, it also serves later openings: the rows test presses the chevron three
        // times after a single complete().
        co_return co_await micsReady.future();
    }
    QCoro::Task<std::vector<calls::SpeakerDevice>> speakers() override { co_return speakerList; }
    // Nothing ticked here makes the menu tick its "System default" row for the input, while the
    // speaker side ticks "sp1".
    std::optional<QString> tickedMicrophone(const std::vector<calls::MicrophoneDevice>&) const override {
        return std::nullopt;
    }
    std::optional<QString> tickedSpeaker(const std::vector<calls::SpeakerDevice>&) const override {
        return QStringLiteral("sp1");
    }
    // A null id is the system default and is logged as "mic default". The pick is logged whatever
    // outcome is scripted.
    QCoro::Task<calls::ChoiceOutcome> pickMicrophone(std::optional<QString> id) override {
        picks << QStringLiteral("mic ") + id.value_or(QStringLiteral("default"));
        co_return outcome;
    }
    QCoro::Task<calls::ChoiceOutcome> pickSpeaker(std::optional<QString> id) override {
        picks << QStringLiteral("speaker ") + id.value_or(QStringLiteral("default"));
        co_return outcome;
    }
    Stream<double>& microphoneLevels() override { return levels; }

    Completer<std::vector<calls::MicrophoneDevice>> micsReady;
    std::vector<calls::SpeakerDevice> speakerList;
    calls::ChoiceOutcome outcome = calls::ChoiceOutcome::moved;
    QStringList picks;
    int listings = 0;
    Stream<double> levels;
};

class ScriptedNoiseSource final : public NoiseSuppressionSource {
public:
    NoiseSuppressionLevel level() const override { return current; }
    Stream<NoiseSuppressionLevel>& levelChanges() override { return levelStream; }
    Observable<HighOffered>& highOffered() override { return offered; }
    Observable<bool>& fellBack() override { return fell; }
    QCoro::Task<bool> isAvailable() override { co_return true; }
    // Takes the new level even when the scripted answer is a failure, so level() gives the picked
    // level afterwards. Nothing is sent on levelStream.
    QCoro::Task<NoiseSuppressionPick> pick(NoiseSuppressionLevel level) override {
        current = level;
        co_return answer;
    }
    NoiseSuppressionLevel current = NoiseSuppressionLevel::medium;
    NoiseSuppressionPick answer = NoiseSuppressionPick::engaged;
    Stream<NoiseSuppressionLevel> levelStream;
    Observable<HighOffered> offered{HighOffered::offered};
    Observable<bool> fell{false};
};

class SettingsJournalDoors final : public AudioDeviceDoors {
public:
    void openVoiceVideoSettings() override { ++opened; }
    int opened = 0;
};

// Each test builds its screen as a local, so the screen is destroyed before the sources, doors and
// toasts it was given.
class VoiceBarScreenTest : public kavru::test::LoopTest {
protected:
    // Draining here lets the screen take in the new state before the test reads or presses
    // anything.
    void enter(VoiceChannelState state) {
        source.set(std::move(state));
        drain();
    }
    // Made anew for each screen, because the screen takes it over by unique_ptr.
    std::unique_ptr<AudioDeviceChevron> chevron() {
        return std::make_unique<AudioDeviceChevron>(devices, noise, toasts, settingsDoors);
    }
    std::unique_ptr<PushToTalkState> pushToTalkState() { return std::make_unique<PushToTalkState>(pushToTalk); }
    ScriptedRoomSource source;
    ScriptedRoomOccupants occupants;
    BarJournalDoors doors;
    ManualClock toastClock{0};
    ToastMessenger toasts{toastClock};
    ScriptedDeviceSource devices;
    ScriptedNoiseSource noise;
    SettingsJournalDoors settingsDoors;
    MemoryKeychainStore keychain;
    PushToTalkService pushToTalk{keychain};
};

// One press, three meanings, chosen by the session's status at that moment. The logs of the source
// and the doors run on through the whole test, so the last comparisons show that the closed bar's
// presses added nothing to either.
TEST_F(VoiceBarScreenTest, TheDoorRejoinsWhenLostOpensTheRoomOtherwiseAndIsInertWhenClosed) {
    VoiceBarScreen screen(source, occupants, doors, chevron(), pushToTalkState());
    enter(barStateOf(VoiceChannelStatus::inChannel));
    screen.pressDoor();
    EXPECT_EQ(doors.opened, QStringList{QStringLiteral("room")});
    EXPECT_EQ(screen.doorHint(), QStringLiteral("Opens the voice channel"));

    enter(barStateOf(VoiceChannelStatus::lost));
    screen.pressDoor();
    // The rejoin takes channel id, server id and channel name from the lost state, which therefore
    // has to keep them.
    EXPECT_EQ(source.events, QStringList{QStringLiteral("join v1 s1 Lounge")});
    EXPECT_EQ(screen.doorHint(), QStringLiteral("Rejoins the voice channel"));

    enter(barStateOf(VoiceChannelStatus::closed));
    screen.pressDoor();
    EXPECT_FALSE(screen.pressMark());
    EXPECT_FALSE(screen.doorActive());
    EXPECT_EQ(source.events, QStringList{QStringLiteral("join v1 s1 Lounge")});
    EXPECT_EQ(doors.opened, QStringList{QStringLiteral("room")});
    EXPECT_EQ(screen.leaveIcon(), QStringLiteral("close"));
    EXPECT_EQ(screen.leaveTone(), QStringLiteral("plain"));
}

// With opensHere set, the bar emits its channel id and leaves the room page alone. A lost session
// comes first all the same: the press rejoins and emits nothing, so asked still holds its one
// entry.
TEST_F(VoiceBarScreenTest, ABarThatOpensHereAsksForItsChannelInsteadOfTheRoomPage) {
    VoiceBarScreen screen(source, occupants, doors, chevron(), pushToTalkState());
    QStringList asked;
    QObject::connect(&screen, &VoiceBarScreen::openHere, [&](const QString& channelId) { asked << channelId; });
    screen.setOpensHere(true);
    enter(barStateOf(VoiceChannelStatus::inChannel));
    screen.pressDoor();
    EXPECT_EQ(asked, QStringList{QStringLiteral("v1")});
    EXPECT_TRUE(doors.opened.isEmpty());
    enter(barStateOf(VoiceChannelStatus::lost));
    screen.pressDoor();
    EXPECT_EQ(asked, QStringList{QStringLiteral("v1")});
    EXPECT_EQ(source.events, QStringList{QStringLiteral("join v1 s1 Lounge")});
}

// Before any session the bar is hidden. With no server set, a session of any server shows it; once
// one is set, only a session of that server does.
TEST_F(VoiceBarScreenTest, ShownOnlyForTheSessionOfItsServer) {
    VoiceBarScreen screen(source, occupants, doors, chevron(), pushToTalkState());
    EXPECT_FALSE(screen.shown());
    enter(barStateOf(VoiceChannelStatus::connecting));
    EXPECT_TRUE(screen.shown());
    screen.setServerId(QStringLiteral("s2"));
    EXPECT_FALSE(screen.shown());
    screen.setServerId(QStringLiteral("s1"));
    EXPECT_TRUE(screen.shown());
}

TEST_F(VoiceBarScreenTest, TheDetailNamesOthersSharingAfterTheCamera) {
    // Three people share, but the own user isn't counted among the others, which leaves "2
    // people". Both this and the occupants are set before the screen is built.
    source.ownUser = QStringLiteral("me");
    occupants.people = {{.userId = QStringLiteral("me"), .sharing = true},
                        {.userId = QStringLiteral("b"), .sharing = true},
                        {.userId = QStringLiteral("c"), .sharing = true}};
    VoiceBarScreen screen(source, occupants, doors, chevron(), pushToTalkState());
    auto state = barStateOf(VoiceChannelStatus::inChannel);
    state.camera.on = true;
    enter(state);
    EXPECT_EQ(screen.detail(), QStringLiteral("Camera on · 2 people are sharing"));
    EXPECT_TRUE(screen.live());
    // The others are still sharing here, so it is the lost status alone that ends the live mark.
    enter(barStateOf(VoiceChannelStatus::lost));
    EXPECT_FALSE(screen.live());
}

class AudioDeviceChevronTest : public kavru::test::LoopTest {
protected:
    ManualClock toastClock{0};
    ToastMessenger toasts{toastClock};
    ScriptedDeviceSource devices;
    ScriptedNoiseSource noise;
    SettingsJournalDoors doors;
};

// The second press comes while the microphone list is still awaited, the third while the menu is
// open. Both must be ignored, so menuReady is heard once. Busy lasts from the first press until
// menuClosed, not just until the lists arrive.
TEST_F(AudioDeviceChevronTest, PressesWhileOpeningOrOpenStartNoSecondSequence) {
    AudioDeviceChevron chevron(devices, noise, toasts, doors);
    QStringList menus;
    QObject::connect(&chevron, &AudioDeviceChevron::menuReady, [&] { menus << QStringLiteral("menu"); });
    chevron.press();
    chevron.press();
    drain();
    devices.micsReady.complete({{QStringLiteral("m1"), QStringLiteral("  ")}});
    drain();
    chevron.press();
    drain();
    EXPECT_EQ(menus, QStringList{QStringLiteral("menu")});
    EXPECT_TRUE(chevron.busy());

    // An empty key means that the menu closed without a pick. It frees the chevron for the next
    // press and lets go of the level meter.
    chevron.menuClosed({});
    EXPECT_FALSE(chevron.busy());
    EXPECT_EQ(chevron.levels(), nullptr);
}

// Runs three openings of one chevron: a speaker pick that fails, a return to the default
// microphone, and the settings row. Each menuClosed ends its opening, without which the next press
// would be ignored.
TEST_F(AudioDeviceChevronTest, RowsTicksAndAFailedSwitchToast) {
    devices.speakerList = {{QStringLiteral("sp1"), QStringLiteral("Desk")}, {QStringLiteral("sp2"), QString()}};
    // Completed before the first press, so the opening has nothing to wait for and one drain is
    // enough.
    devices.micsReady.complete({{QStringLiteral("m1"), QString()}});
    devices.outcome = calls::ChoiceOutcome::wouldNotTake;
    AudioDeviceChevron chevron(devices, noise, toasts, doors);
    chevron.press();
    drain();
    QStringList rows;
    // Turns each row into a line of text. A heading gets "# ", a row with a key gets its label and
    // marks for ticked and focused, and a row with neither is the level meter.
    for (const auto& row : chevron.rows()) {
        const auto map = row.toMap();
        if (map.value(QStringLiteral("heading")).toBool())
            rows << QStringLiteral("# ") + map.value(QStringLiteral("label")).toString();
        else if (map.contains(QStringLiteral("key")))
            rows << map.value(QStringLiteral("key")).toString() + QStringLiteral(" ") +
                        map.value(QStringLiteral("label")).toString() +
                        (map.value(QStringLiteral("ticked")).toBool() ? QStringLiteral(" ✓") : QString()) +
                        (map.value(QStringLiteral("focused")).toBool() ? QStringLiteral(" *") : QString());
        else
            rows << QStringLiteral("levels");
    }
    // Devices without a name are shown as "Microphone" or "Speaker". Only one row in the whole
    // menu has the focus, the ticked one under Input.
    EXPECT_EQ(rows, (QStringList{"# Input", "audio-devices-microphone-system-default System default ✓ *",
                                 "audio-devices-microphone-m1 Microphone", "levels", "# Output",
                                 "audio-devices-speaker-system-default System default",
                                 "audio-devices-speaker-sp1 Desk ✓", "audio-devices-speaker-sp2 Speaker"}));

    // The menu reports the row's key, and the chevron finds the device in it:
    // "audio-devices-speaker-sp1" becomes a speaker pick of "sp1". The toast then uses that
    // device's name, "Desk".
    chevron.menuClosed(QStringLiteral("audio-devices-speaker-sp1"));
    drain();
    EXPECT_EQ(devices.picks, QStringList{QStringLiteral("speaker sp1")});
    EXPECT_EQ(toasts.text(), QStringLiteral("Couldn't switch to Desk. Still using the previous output."));

    chevron.press();
    drain();
    chevron.menuClosed(QStringLiteral("audio-devices-microphone-system-default"));
    drain();
    EXPECT_EQ(devices.picks, (QStringList{"speaker sp1", "mic default"}));

    chevron.press();
    drain();
    chevron.menuClosed(QStringLiteral("audio-devices-settings"));
    // Read without a drain, as opening the settings is a direct call and not a task.
    EXPECT_EQ(doors.opened, 1);
}

TEST_F(AudioDeviceChevronTest, NoToastOnceTheChevronLeftTheScreen) {
    devices.micsReady.complete({});
    devices.outcome = calls::ChoiceOutcome::wouldNotTake;
    AudioDeviceChevron chevron(devices, noise, toasts, doors);
    chevron.press();
    drain();
    // The chevron leaves before the pick is made. The pick would not take, which otherwise gives a
    // toast, as the test above shows.
    chevron.setOnScreen(false);
    chevron.menuClosed(QStringLiteral("audio-devices-speaker-system-default"));
    drain();
    EXPECT_FALSE(toasts.showing());
}

TEST_F(AudioDeviceChevronTest, TheMenusHighPickThatWouldNotTakeToasts) {
    devices.micsReady.complete({});
    noise.answer = NoiseSuppressionPick::wouldNotTake;
    AudioDeviceChevron chevron(devices, noise, toasts, doors);
    chevron.press();
    drain();
    // The chevron hands out its noise control as a more general type, so the cast is checked
    // before use.
    auto* control = qobject_cast<NoiseSuppressionControl*>(chevron.noise());
    ASSERT_NE(control, nullptr);
    control->pick(QStringLiteral("high"));
    drain();
    EXPECT_EQ(toasts.text(), QStringLiteral("High noise suppression couldn't start. This call stays on Medium."));
    // The control keeps showing the level the user picked. The scripted source took High before it
    // answered wouldNotTake; the toast alone tells that this call stays on Medium.
    EXPECT_EQ(control->levelName(), QStringLiteral("high"));
}

TEST_F(AudioDeviceChevronTest, TheControlTurnsUnavailableAfterAnUnavailablePickAndIgnoresABusyHigh) {
    NoiseSuppressionControl control(noise);
    // Lets the question whether suppression is available come back before enabled() is read.
    drain();
    EXPECT_TRUE(control.enabled());
    noise.offered.set(HighOffered::checking);
    drain();
    // High can't be picked while the device is still being checked. The scripted source would have
    // taken any level, so "medium" shows that the pick never reached it.
    control.pick(QStringLiteral("high"));
    drain();
    EXPECT_EQ(control.levelName(), QStringLiteral("medium"));
    EXPECT_EQ(control.statusKind(), QStringLiteral("checking"));
    noise.answer = NoiseSuppressionPick::unavailable;
    control.pick(QStringLiteral("off"));
    drain();
    // The source said at first that suppression was available, and the later unavailable pick
    // overrules that. The level line still follows the picked level, off, while the status line
    // carries the warning.
    EXPECT_FALSE(control.enabled());
    EXPECT_EQ(control.statusText(), QStringLiteral("Noise suppression isn't available on this device."));
    EXPECT_EQ(control.levelLine(), QStringLiteral("Your microphone's usual cleaning only."));
}

}  // namespace
}  // namespace kavru::voice::test
