/*
 * Checks two sides of call audio: which microphone and speaker are used, and how loud each
 * participant plays. AudioDevicePicks lists devices, sends a choice through RoomMedia and reads it
 * back from the services that store it. ParticipantVolumes combines the output volume with each
 * user's preference and writes the result to a RoomVolumeView when presence, output or preferences
 * change. The fakes record calls or play failures. Changes travel through the event loop, so tests
 * drain it before they compare.
 */
#include "core/calls/audio_device_picks.h"
#include "core/calls/participant_volumes.h"

#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace kavru::calls {
namespace {

class DevicesTestLists final : public MicrophoneDevices, public SpeakerDevices {
public:
    QCoro::Task<std::vector<MicrophoneDevice>> audioInputs() override {
        // Thrown inside the coroutine, so the failure reaches whoever awaits the list and not the
        // code that merely calls the method.
        if (failing) throw std::runtime_error("no enumeration");
        std::vector<MicrophoneDevice> copy = inputs;
        co_return copy;
    }
    QCoro::Task<std::vector<SpeakerDevice>> audioOutputs() override {
        if (failing) throw std::runtime_error("no enumeration");
        std::vector<SpeakerDevice> copy = outputs;
        co_return copy;
    }
    std::vector<MicrophoneDevice> inputs;
    std::vector<SpeakerDevice> outputs;
    bool failing = false;
};

// Stores a choice as the room lease service does with no room held.
class DevicesTestRoom final : public RoomMedia {
public:
    DevicesTestRoom(ChosenMicrophoneService& microphone, ChosenSpeakerService& speaker)
        : microphone_(microphone), speaker_(speaker) {}
    Observable<bool>& busy() override { return busy_; }
    Stream<RoomLease>& leases() override { return leases_; }
    // Writes to the same services that AudioDevicePicks reads, so a pick made through the room
    // shows up in the ticks and in chosen(). No running call takes the device over here, hence the
    // answer onlyRemembered.
    QCoro::Task<ChoiceOutcome> choose(DeviceChoice choice) override {
        if (const auto* mic = std::get_if<MicrophoneChoice>(&choice)) {
            auto storing = microphone_.setDeviceId(mic->deviceId);
            co_await std::move(storing);
        } else if (const auto* out = std::get_if<SpeakerChoice>(&choice)) {
            auto storing = speaker_.setDeviceId(out->deviceId);
            co_await std::move(storing);
        }
        co_return ChoiceOutcome::onlyRemembered;
    }
    Stream<double>& microphoneLevels() override { return levels_; }

private:
    ChosenMicrophoneService& microphone_;
    ChosenSpeakerService& speaker_;
    Observable<bool> busy_{false};
    Stream<RoomLease> leases_;
    Stream<double> levels_;
};

class AudioDevicesTest : public test::LoopTest {
protected:
    // The body runs after all members are built, so both services exist when their stored choices
    // are loaded, before any test reads them.
    AudioDevicesTest() {
        runTask(microphone.load());
        runTask(speaker.load());
    }
    // Members are built in the order they are declared: the store before the services that use it,
    // and everything before picks, which takes references to the rest. The one lists object serves
    // as both microphone and speaker source.
    MemoryKeychainStore store;
    ChosenMicrophoneService microphone{store};
    ChosenSpeakerService speaker{store};
    DevicesTestLists lists;
    DevicesTestRoom room{microphone, speaker};
    AudioDevicePicks picks{lists, lists, microphone, speaker, room};
};

// Entries with the id default or an empty id are left out, since no choice at all already stands
// for the default. Of Odd, USB and Default only USB remains, and the others keep the order the
// system gave.
TEST_F(AudioDevicesTest, ListsLeaveOutTheDefaultEntries) {
    using Mics = std::vector<MicrophoneDevice>;
    const struct {
        const char* what;
        Mics listed;
        Mics shown;
    } cases[] = {
        {"only the default", {{"default", "Default"}}, {}},
        {"default and an unnamed id", {{"", "Odd"}, {"mic-1", "USB"}, {"default", "Default"}}, {{"mic-1", "USB"}}},
        {"order kept", {{"b", "B"}, {"a", "A"}}, {{"b", "B"}, {"a", "A"}}},
    };
    for (const auto& c : cases) {
        lists.inputs = c.listed;
        EXPECT_EQ(runTask(picks.microphones()), c.shown) << c.what;
    }
    lists.outputs = {{"default", "Default"}, {"spk", "Headphones"}};
    EXPECT_EQ(runTask(picks.speakers()), std::vector<SpeakerDevice>({{"spk", "Headphones"}}));
    // A failed enumeration reads as an empty list and does not throw, so a menu can still be
    // shown.
    lists.failing = true;
    EXPECT_TRUE(runTask(picks.microphones()).empty());
    EXPECT_TRUE(runTask(picks.speakers()).empty());
    EXPECT_TRUE(AudioDevicePicks::speakersChoosable());
}

TEST_F(AudioDevicesTest, PicksAreStoredAndTickedOnlyWhileListed) {
    const std::vector<MicrophoneDevice> listed{{"mic-1", "USB"}, {"mic-2", "Desk"}};
    // nullopt means that no listed device is ticked, which stands for the system default.
    EXPECT_EQ(picks.tickedMicrophone(listed), std::nullopt);
    EXPECT_EQ(runTask(picks.pickMicrophone(QStringLiteral("mic-2"))), ChoiceOutcome::onlyRemembered);
    EXPECT_EQ(microphone.deviceId(), QStringLiteral("mic-2"));
    EXPECT_EQ(picks.tickedMicrophone(listed), QStringLiteral("mic-2"));
    // A device that went away keeps its choice; the default is ticked.
    EXPECT_EQ(picks.tickedMicrophone({{"mic-1", "USB"}}), std::nullopt);
    EXPECT_EQ(microphone.deviceId(), QStringLiteral("mic-2"));

    runTask(picks.pickSpeaker(QStringLiteral("spk")));
    EXPECT_EQ(picks.tickedSpeaker({{"spk", "Headphones"}}), QStringLiteral("spk"));
    // chosen() is brought up to date through the event loop, so it is read only after a drain; the
    // services above show the new id at once.
    drain();
    EXPECT_EQ(picks.chosen().value(), (ChosenAudioDevices{QStringLiteral("mic-2"), QStringLiteral("spk")}));

    // Picking nullopt goes back to the default microphone and leaves the speaker choice as it was.
    runTask(picks.pickMicrophone(std::nullopt));
    EXPECT_EQ(microphone.deviceId(), std::nullopt);
    drain();
    EXPECT_EQ(picks.chosen().value(), (ChosenAudioDevices{std::nullopt, QStringLiteral("spk")}));
}

TEST_F(AudioDevicesTest, TheDesktopGrantsTheMicrophoneAndHasNoPane) {
    DefaultMicPermissionGateway gateway;
    EXPECT_TRUE(runTask(gateway.requestMicPermission()));
    runTask(gateway.openMicSettings());
    EXPECT_FALSE(gateway.micSettingsReachable());
}

// A room view whose volume writes are recorded and confirmed for the
// identities the test names.
class VolumesTestView final : public RoomVolumeView {
public:
    const RoomPresence& presence() const override { return current; }
    Stream<RoomPresence>& presenceChanges() override { return changes; }
    // Records the write even when it is refused, then returns the identities that took the volume.
    // One user can be in the room under several identities, such as ann:1 and ann:2, and the
    // caller has to compare the answer with those it expected.
    QCoro::Task<std::set<QString>> setParticipantVolume(QString userId, double volume) override {
        writes.push_back(userId + QStringLiteral("=") + QString::number(volume));
        std::set<QString> took;
        for (const RoomParticipant& p : current.participants) {
            if (p.userId() == userId && !refusing.contains(p.identity)) took.insert(p.identity);
        }
        co_return took;
    }
    // The current presence is replaced before the change is sent out, so a listener that asks
    // presence() sees the same state it was just told about.
    void publish(RoomPresence presence) {
        current = presence;
        changes.add(std::move(presence));
    }

    RoomPresence current;
    Stream<RoomPresence> changes;
    QStringList writes;
    // Identities named here are left out of the confirmation, which plays a device that did not
    // take its volume.
    std::set<QString> refusing;
};

class VolumesTestRows final : public UserAudioPrefRows {
public:
    // No saved preferences, so every user starts at the default level and a test sets just what it
    // needs.
    QCoro::Task<std::vector<Row>> allUserAudioPrefs() override { co_return std::vector<Row>{}; }
    QCoro::Task<> upsertUserAudioPref(Row) override { co_return; }
};

// The part of the identity before the colon is the user, so bob:1 is written to as bob.
RoomParticipant volumesTestVoice(const char* identity, bool speaking = false, bool hasAudio = true) {
    RoomParticipant p;
    p.identity = QString::fromLatin1(identity);
    p.speaking = speaking;
    p.hasAudio = hasAudio;
    return p;
}

class ParticipantVolumesTest : public test::LoopTest {
protected:
    // Preferences are loaded before the test body starts, so the first presence is not met with
    // half-read settings.
    ParticipantVolumesTest() { runTask(prefs.load()); }
    VolumesTestView view;
    VolumesTestRows rows;
    LocalAudioPrefs prefs{rows};
    Observable<double> output{1.0};
    ParticipantVolumes volumes{view, output, prefs};
};

TEST_F(ParticipantVolumesTest, OnlyVolumesThatDifferFromTheConfirmedOneAreWritten) {
    runTask(prefs.setMuted(QStringLiteral("bob"), true));
    drain();
    view.publish({{volumesTestVoice("ann:1"), volumesTestVoice("bob:1"), volumesTestVoice("cat:1", false, false)}});
    drain();
    // Ann's volume is 1 × 1 = 1, what a new voice already plays at, so nothing is written for her.
    // Bob is muted and gets 0. Cat has no audio yet, so there is nothing to set.
    EXPECT_EQ(view.writes, QStringList({"bob=0"}));

    // Speaking alone writes nothing.
    view.writes.clear();
    view.publish({{volumesTestVoice("ann:1", true), volumesTestVoice("bob:1", true)}, true});
    drain();
    EXPECT_TRUE(view.writes.isEmpty());

    // The output volume writes every user once, whatever their devices.
    view.publish({{volumesTestVoice("ann:1"), volumesTestVoice("ann:2"), volumesTestVoice("bob:1")}});
    drain();
    view.writes.clear();
    output.set(0.5);
    drain();
    // Ann goes from 1 to 0.5 × 1 = 0.5 with one write for her two devices. Bob stays at 0 × 0.5 =
    // 0, which is already confirmed, so he gets none.
    EXPECT_EQ(view.writes, QStringList({"ann=0.5"}));
}

// A volume counts as set only once the room confirms it. The refused 0.8 is therefore sent again
// with the next presence, even one where just the speaking flag changed; after that is confirmed,
// a further presence writes nothing.
TEST_F(ParticipantVolumesTest, AnUnconfirmedWriteIsTriedAgain) {
    view.refusing = {QStringLiteral("ann:1")};
    runTask(prefs.setVolume(QStringLiteral("ann"), 0.8));
    drain();
    view.publish({{volumesTestVoice("ann:1")}});
    drain();
    view.refusing.clear();
    view.publish({{volumesTestVoice("ann:1", true)}});
    drain();
    EXPECT_EQ(view.writes, QStringList({"ann=0.8", "ann=0.8"}));
    view.publish({{volumesTestVoice("ann:1")}});
    drain();
    EXPECT_EQ(view.writes, QStringList({"ann=0.8", "ann=0.8"}));
}

TEST_F(ParticipantVolumesTest, APreferenceChangeWritesOnlyAUserInTheRoom) {
    view.publish({{volumesTestVoice("ann:1")}});
    drain();
    runTask(prefs.setVolume(QStringLiteral("ann"), 1.5));
    runTask(prefs.setVolume(QStringLiteral("zed"), 0.2));
    drain();
    // Ann's new preference is written without any presence change. Zed is not in the room, so his
    // is only stored.
    EXPECT_EQ(view.writes, QStringList({"ann=1.5"}));
    runTask(volumes.dispose());
    // After dispose() neither a preference nor the output volume may reach the view any more, so
    // the list of writes stays as it was.
    runTask(prefs.setVolume(QStringLiteral("ann"), 0.5));
    output.set(2.0);
    drain();
    EXPECT_EQ(view.writes, QStringList({"ann=1.5"}));
}

TEST_F(ParticipantVolumesTest, PresenceApartFromSpeakingSkipsSpeakingOnlyChanges) {
    // Set before the relay is made, so the relay has ann:1 to compare the first published presence
    // with.
    view.current = {{volumesTestVoice("ann:1")}};
    auto relay = roomPresenceApartFromSpeaking(view);
    std::vector<RoomPresence> seen;
    Subscription listening = relay->changes().listen([&](const RoomPresence& p) { seen.push_back(p); });
    RoomParticipant muted = volumesTestVoice("ann:1");
    muted.muted = true;
    // The fourth entry only moves the speaking from ann to bob, so it is skipped although two
    // participants differ. The join and the mute get through as they were published, with whatever
    // speaking flags they carry at that moment.
    const std::vector<RoomPresence> published = {
        {{volumesTestVoice("ann:1", true)}, false},                      // speaking: skipped
        {{volumesTestVoice("ann:1", true)}, true},                       // local speaking: skipped
        {{volumesTestVoice("ann:1", true), volumesTestVoice("bob:1")}},  // a join
        {{volumesTestVoice("ann:1"), volumesTestVoice("bob:1", true)}},  // speaking: skipped
        {{muted, volumesTestVoice("bob:1")}},                            // a mute
    };
    for (const RoomPresence& p : published) view.publish(p);
    drain();
    EXPECT_EQ(seen, std::vector<RoomPresence>({published[2], published[4]}));
}

// Each factor is held to 0 to 2 before they are multiplied: 3 and 3 become 2 × 2 = 4, while
// clamping just the product of 9 would give another result. A negative output becomes 0 and so
// silences everyone.
TEST(ParticipantVolumesMath, PlaybackVolumeClampsBothFactors) {
    const struct {
        double output, perUser, expected;
    } cases[] = {{1, 1, 1}, {0.5, 0.8, 0.4}, {3, 3, 4}, {-1, 1, 0}, {2, 0, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(playbackVolume(c.output, c.perUser), c.expected);
}

}  // namespace
}  // namespace kavru::calls
