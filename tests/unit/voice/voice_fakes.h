/*
 * Wires a VoiceChannelBloc to fakes whose answers tests set through public fields and whose events
 * tests push into public streams. A test sends an event with add() or a helper built on it; the
 * controller calls the fakes, which answer at once or wait on a completer or gate that the test
 * holds, and the new state shows in now() and states. Each join adds a lease to rooms.leases, and
 * lease() is the newest of them. The helpers that act on the controller drain the loop before they
 * return, so expectations can follow directly.
 */
#pragma once

// A scriptable voice room, signalling, occupant list and socket for the
// voice-channel controller's tests. Everything they are asked is written,
// in order, to one journal ("leave:a", "release:1", "key:a@0>bob/7", …).

#include "base/async/completer.h"
#include "core/calls/active_call_probe.h"
#include "core/calls/call_signal_ports.h"
#include "core/calls/voice_channel_directory.h"
#include "core/settings/local_audio_prefs.h"
#include "core/settings/token_storage.h"
#include "features/voice/voice_channel_bloc.h"
#include "tests/support/loop_test.h"

#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// QString, the global one, and not in the test namespace. The quotes make empty text and outer
// spaces visible in a failure message.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Entries are joined without quotes, as in {take:a@0=b, mic:muted}, so one that itself held a
// comma and a space would read as two.
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace kavru::voice::test {

// Fills all 32 bytes with one letter, so that a single byte is enough to tell seeds apart in the
// journal. The span points into a local buffer and is valid just while the SecureBytes is
// constructed.
inline SecureBytes voiceFakeSeed(char fill) {
    const QByteArray bytes(32, fill);
    return SecureBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), 32));
}

// The first byte of a seed as a letter, for the journal.
inline QString voiceFakeSeedMark(const SecureBytes& seed) {
    // An empty seed gives "?" instead of an out-of-range read of its first byte.
    return seed.span().empty() ? QStringLiteral("?") : QString(QChar(static_cast<char>(seed.span()[0])));
}

// The room's participants, scripted; every volume set is journaled and
// taken by the user's tracks.
class VoiceFakeRoomView final : public calls::RoomVolumeView {
public:
    explicit VoiceFakeRoomView(QStringList& journal) : journal_(journal) {}
    const calls::RoomPresence& presence() const override { return current; }
    Stream<calls::RoomPresence>& presenceChanges() override { return changes; }
    QCoro::Task<std::set<QString>> setParticipantVolume(QString userId, double volume) override {
        journal_.push_back(QStringLiteral("volume:%1=%2").arg(userId).arg(volume));
        std::set<QString> took;
        // A user can be present with several identities, and each of them is returned. A user who
        // is not in the room gives an empty set, though the call is journaled all the same.
        for (const auto& participant : current.participants) {
            if (participant.userId() == userId) took.insert(participant.identity);
        }
        co_return took;
    }
    void show(calls::RoomPresence presence) {
        // The new presence is stored before the event goes out, so a listener that calls
        // presence() sees the same value it was sent.
        current = std::move(presence);
        changes.add(current);
    }

    calls::RoomPresence current;
    Stream<calls::RoomPresence> changes;

private:
    QStringList& journal_;
};

// One joined room under the test's control. It starts neither up nor ended: the test completes
// upDone to bring it up and calls finish() to end it. Calls to it write to the shared journal, and
// its number tells leases apart in the release entries.
class VoiceFakeLease final : public calls::ChannelLease {
public:
    VoiceFakeLease(QStringList& journal, int number) : view(journal), journal_(journal), number_(number) {}

    QCoro::Task<void> up() override { return upDone.future(); }
    QCoro::Task<calls::LeaseEnd> ended() override { return endDone.future(); }
    Stream<bool>& reconnecting() override { return reconnectingFlags; }
    Stream<std::monostate>& restarted() override { return restarts; }
    Stream<std::monostate>& localShareEnded() override { return shareEnds; }
    QCoro::Task<bool> setMuted(bool muted) override {
        journal_.push_back(QStringLiteral("mic:%1").arg(muted ? "muted" : "open"));
        // The call is journaled before the wait, so a test can see that it was made while its
        // answer is still held back. Without a gate it goes straight on.
        if (muteGate) co_await muteGate->future();
        // The room normally answers with what was asked; muteAnswer lets it report a different
        // outcome.
        co_return muteAnswer.value_or(muted);
    }
    QCoro::Task<void> setDeafened(bool deafened) override {
        journal_.push_back(QStringLiteral("hearing:%1").arg(deafened ? "deaf" : "on"));
        co_return;
    }
    QCoro::Task<void> setOwnKey(SecureBytes seed, int64_t keyVersion) override {
        journal_.push_back(QStringLiteral("own:%1@%2").arg(voiceFakeSeedMark(seed)).arg(keyVersion));
        co_return;
    }
    void setRemoteKey(const QString& identity, const SecureBytes& seed, int64_t keyVersion) override {
        journal_.push_back(QStringLiteral("remote:%1=%2@%3").arg(identity, voiceFakeSeedMark(seed)).arg(keyVersion));
    }
    // Stored and not journaled, so tests read the latest kinds from admitted.
    void checkUnlockedSound(const calls::OccupantKinds& kinds) override { admitted = kinds; }
    QCoro::Task<void> startCamera() override {
        journal_.push_back(QStringLiteral("camera:start"));
        if (cameraGate) co_await cameraGate->future();
        // Checked after the gate, so flags set while the start waits still count. If both are on,
        // the denial wins.
        if (cameraDenied) throw calls::CameraPermissionDenied();
        if (cameraFails) throw std::runtime_error("no camera");
        co_return;
    }
    QCoro::Task<void> stopCamera() override {
        journal_.push_back(QStringLiteral("camera:stop"));
        co_return;
    }
    QCoro::Task<void> release() override {
        journal_.push_back(QStringLiteral("release:%1").arg(number_));
        released = true;
        // Does nothing if the lease has already ended, so releasing a lost lease keeps lost as its
        // end, while the release itself is still journaled.
        finish(calls::LeaseEnd{calls::LeaseEndKind::released});
        co_return;
    }
    calls::RoomVolumeView& volumeView() override { return view; }
    // The lease ends: a room still coming up never will.
    void finish(calls::LeaseEnd end) {
        // The first end wins, and later calls are ignored; completing a second time is thereby
        // avoided.
        if (endDone.isCompleted()) return;
        endDone.complete(end);
        // A pending up() throws LeaseEnded with the same end, so a handler waiting for the room
        // does not hang. If the room was already up, ended() alone tells of it.
        if (!upDone.isCompleted()) upDone.fail(std::make_exception_ptr(calls::LeaseEnded(end)));
    }

    VoiceFakeRoomView view;
    Completer<void> upDone;
    Completer<calls::LeaseEnd> endDone;
    Stream<bool> reconnectingFlags;
    Stream<std::monostate> restarts;
    Stream<std::monostate> shareEnds;
    // Empty means no waiting. A test emplaces the completer before the call it wants to hold and
    // completes it to let that call go on.
    std::optional<Completer<void>> muteGate;
    std::optional<Completer<void>> cameraGate;
    std::optional<bool> muteAnswer;
    bool cameraDenied = false;
    bool cameraFails = false;
    bool released = false;
    calls::OccupantKinds admitted;

private:
    QStringList& journal_;
    int number_;
};

// Hands out a new lease for each join and keeps every one of them, so references that tests hold
// to an earlier lease stay valid after a leave or a rejoin.
class VoiceFakeRooms final : public calls::ChannelRooms {
public:
    explicit VoiceFakeRooms(QStringList& journal) : journal_(journal) {}
    std::shared_ptr<calls::ChannelLease> joinChannel(const QString& channelId, int64_t keyVersion,
                                                     const calls::OccupantKinds& kinds,
                                                     const SecureBytes& seed) override {
        // Numbers start at 1: with no leases yet, the size 0 plus 1 gives the first lease number
        // 1, and a rejoin after it gets 2.
        auto lease = std::make_shared<VoiceFakeLease>(journal_, static_cast<int>(leases.size()) + 1);
        journal_.push_back(QStringLiteral("take:%1@%2=%3").arg(channelId).arg(keyVersion).arg(voiceFakeSeedMark(seed)));
        joinedKinds = kinds;
        leases.push_back(lease);
        return lease;
    }
    Stream<std::monostate>& callTookRoom() override { return callTook; }

    std::vector<std::shared_ptr<VoiceFakeLease>> leases;
    calls::OccupantKinds joinedKinds;
    Stream<std::monostate> callTook;

private:
    QStringList& journal_;
};

class VoiceFakeSignals final : public VoiceSignals {
public:
    explicit VoiceFakeSignals(QStringList& journal) : journal_(journal) {}
    void sendJoin(const QString& channelId) override {
        // A failed send throws before it is journaled, so the journal holds just the messages that
        // went out.
        if (!connected) throw std::runtime_error("WebSocket not connected");
        journal_.push_back(QStringLiteral("join:") + channelId);
    }
    void sendLeave(const QString& channelId) override {
        if (!connected) throw std::runtime_error("WebSocket not connected");
        journal_.push_back(QStringLiteral("leave:") + channelId);
    }
    QCoro::Task<void> sendKey(QString channelId, int64_t keyVersion, std::vector<calls::VoiceKeyDevice> devices,
                              SecureBytes seed) override {
        QStringList to;
        // The pair holds the device first, but the entry names the user first: device 7 of bob
        // becomes bob/7. Sending seed 'b' for channel a at version 0 to it gives
        // "key:a:b@0>bob/7".
        for (const auto& [device, user] : devices) to.push_back(QStringLiteral("%1/%2").arg(user).arg(device));
        journal_.push_back(QStringLiteral("key:%1:%2@%3>%4")
                               .arg(channelId, voiceFakeSeedMark(seed))
                               .arg(keyVersion)
                               .arg(to.join(QLatin1Char(','))));
        co_return;
    }
    Stream<calls::VoiceKeyEvent>& keys() override { return keyEvents; }
    Stream<QString>& closedChannels() override { return closed; }
    Stream<calls::VoiceModerationOrder>& moderationOrders() override { return orders; }

    // Separate from the socket's flag of the same name: socketConnected() leaves it alone, so
    // sends keep working unless a test turns this off.
    bool connected = true;
    Stream<calls::VoiceKeyEvent> keyEvents;
    Stream<QString> closed;
    Stream<calls::VoiceModerationOrder> orders;

private:
    QStringList& journal_;
};

class VoiceFakeOccupants final : public VoiceOccupants {
public:
    std::vector<social::VoiceOccupant> occupantsOf(const QString& channelId) const override {
        const auto found = channels.find(channelId);
        // An unlisted channel counts as empty and is not an error.
        return found == channels.end() ? std::vector<social::VoiceOccupant>{} : found->second;
    }
    Stream<QString>& changes() override { return changed; }

    std::map<QString, std::vector<social::VoiceOccupant>> channels;
    // Carries just the channel's id, so a listener has to read the list again. Writing to channels
    // sends nothing by itself, which lets a test set up a list before a join.
    Stream<QString> changed;
};

class VoiceFakeSocket final : public VoiceSocket {
public:
    bool isConnected() const override { return connected; }
    bool isStarted() const override { return started; }
    Stream<bool>& connectedChanges() override { return changes; }

    // Setting a flag here does not tell the controller; a value has to be added to changes as
    // well. socketConnected() does both in the right order.
    bool connected = true;
    bool started = true;
    Stream<bool> changes;
};

class VoiceFakeDevices final : public calls::PeerDeviceList {
public:
    QCoro::Task<std::vector<int64_t>> deviceIdsOf(QString userId) override {
        const auto found = devices.find(userId);
        // A user without an entry makes the lookup fail, while an entry with an empty list answers
        // that the user has no devices. Tests can script both cases.
        if (found == devices.end()) throw std::runtime_error("no device list");
        const std::vector<int64_t> answer = found->second;
        co_return answer;
    }
    std::map<QString, std::vector<int64_t>> devices;
};

class VoiceFakeCalls final : public calls::ActiveCallProbe {
public:
    bool isOnCall() const override { return onCall; }
    bool isCallActive() const override { return false; }
    bool onCall = false;
};

class VoiceFakeDirectory final : public calls::VoiceChannelDirectory {
public:
    // The argument is ignored: the same channels are returned whatever is asked for.
    QCoro::Task<std::vector<calls::VoiceChannelEntry>> voiceChannelsOf(QString) override {
        if (fails) throw std::runtime_error("no channel list");
        const auto answer = channels;
        co_return answer;
    }
    std::vector<calls::VoiceChannelEntry> channels;
    bool fails = false;
};

// Each request takes the share state by value and returns a changed copy, so nothing about the
// share is remembered here. What a caller passes in is what the next answer builds on.
class VoiceFakeShareRunner final : public ShareRunner {
public:
    explicit VoiceFakeShareRunner(QStringList& journal) : journal_(journal) {}
    QCoro::Task<LocalShareState> askForBox(LocalShareState share) override {
        journal_.push_back(QStringLiteral("share:box"));
        // The old refusal is dropped first, so a box that may open comes back without one.
        share.refusal.reset();
        if (recordingRefused) share.refusal = ShareRefusal::screenRecordingMissing;
        co_return share;
    }
    QCoro::Task<LocalShareState> enumerateMonitors(LocalShareState share) override {
        // Replaces the whole list with one source that has no picture, so thumbnails added earlier
        // are gone after a new request.
        share.monitors = {CaptureSource{QStringLiteral("0"), QStringLiteral("Main"), 1920, 1080, true, false}};
        share.refusal.reset();
        co_return share;
    }
    Subscription followPictures(const LocalShareState&, std::function<void(const SharePictures&)> listener) override {
        // Needs pictures to be set, which runnerFor() does before it hands the runner out.
        return pictures->listen(std::move(listener));
    }
    QCoro::Task<LocalShareState> start(LocalShareState share, QString sourceId, ShareQuality quality, bool) override {
        journal_.push_back(QStringLiteral("share:start:") + sourceId);
        // The start is over either way, so pending is cleared before the outcome is chosen. A
        // failure leaves running as it was passed in.
        share.isPending = false;
        if (startFails) {
            share.refusal = ShareRefusal::startFailed;
        } else {
            share.running =
                RunningShare{CaptureSource{sourceId, std::nullopt, 1920, 1080, true, false}, quality, false};
        }
        co_return share;
    }
    QCoro::Task<LocalShareState> switchMonitor(LocalShareState share, QString sourceId) override {
        // Expects a running share, since running is used without a check.
        share.running->source.id = sourceId;
        co_return share;
    }
    QCoro::Task<LocalShareState> changeQuality(LocalShareState share, ShareQuality quality) override {
        // Refuses every time and leaves the running quality alone, so a refusal in the state
        // proves that a request got this far.
        share.refusal = ShareRefusal::qualityFailed;
        (void)quality;
        co_return share;
    }
    QCoro::Task<LocalShareState> setSound(LocalShareState share, bool) override { co_return share; }
    QCoro::Task<LocalShareState> stop(LocalShareState share) override {
        journal_.push_back(QStringLiteral("share:stop"));
        share.running.reset();
        share.isPending = false;
        share.refusal.reset();
        co_return share;
    }

    bool recordingRefused = false;
    bool startFails = false;
    Stream<SharePictures>* pictures = nullptr;

private:
    QStringList& journal_;
};

class VoiceFakeShareRunners final : public ShareRunners {
public:
    explicit VoiceFakeShareRunners(QStringList& journal) : journal_(journal) {}
    std::unique_ptr<ShareRunner> runnerFor(calls::ChannelLease&) override {
        auto runner = std::make_unique<VoiceFakeShareRunner>(journal_);
        // The flags are copied, so changing them later affects just the runners made from then on.
        // The picture stream is shared by pointer instead, so a test can push pictures without
        // knowing which runner is current.
        runner->recordingRefused = recordingRefused;
        runner->startFails = startFails;
        runner->pictures = &pictures;
        return runner;
    }
    bool recordingRefused = false;
    bool startFails = false;
    Stream<SharePictures> pictures;

private:
    QStringList& journal_;
};

class VoiceFakeAudioRows final : public UserAudioPrefRows {
public:
    QCoro::Task<std::vector<Row>> allUserAudioPrefs() override {
        const std::vector<Row> answer = rows;
        co_return answer;
    }
    // Saved rows are discarded: allUserAudioPrefs() returns just what a test put into rows.
    QCoro::Task<> upsertUserAudioPref(Row) override { co_return; }
    std::vector<Row> rows;
};

class VoiceFakeSignedIn final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override {
        const auto answer = userId;
        co_return answer;
    }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override {
        const auto answer = deviceId;
        co_return answer;
    }
    // The user that the tests act as. An occupant entry for alice therefore describes the
    // controller's own side, and marking it server-muted mutes the session.
    std::optional<QString> userId = QStringLiteral("alice");
    std::optional<int64_t> deviceId = 1;
};

inline social::VoiceOccupant voiceFakePerson(const QString& userId, bool serverMuted = false) {
    social::VoiceOccupant occupant;
    occupant.userId = userId;
    occupant.serverMuted = serverMuted;
    return occupant;
}

inline social::VoiceOccupant voiceFakeBot(const QString& userId) {
    social::VoiceOccupant occupant;
    occupant.userId = userId;
    occupant.isBot = true;
    return occupant;
}

// The controller over the fakes. Own seeds are drawn as 'a', 'b', 'c', …;
// a ratchet step turns a seed's bytes to upper case ('a' → 'A').
class VoiceBlocFixture : public kavru::test::LoopTest {
public:
    using LoopTest::drain;
    void SetUp() override { make(); }

    // Can be called again in a test to start over with other settings. The listener is dropped
    // first, then the old controller, before a new one is built on the same fakes. The journal,
    // states and seedsDrawn are kept, so seeds go on from the last letter used.
    void make(bool frameEncryption = true) {
        seen = {};
        bloc.reset();
        VoiceChannelBloc::Collaborators collaborators{rooms,    signalling,   occupants,  socket,
                                                      devices,  calls,        directory,  runners,
                                                      signedIn, outputVolume, audioPrefs, clock};
        bloc = std::make_unique<VoiceChannelBloc>(
            collaborators, frameEncryption, [this] { return voiceFakeSeed(static_cast<char>('a' + seedsDrawn++)); },
            [](SecureBytes seed) -> QCoro::Task<SecureBytes> {
                // Looks at the first byte alone, which is enough because fake seeds repeat one
                // letter throughout.
                const char fill = static_cast<char>(seed.span()[0]);
                co_return voiceFakeSeed(static_cast<char>(QChar(QLatin1Char(fill)).toUpper().toLatin1()));
            });
        seen = bloc->stream().listen([this](const VoiceChannelState& s) { states.push_back(s); });
        drain();
    }

    // Needs a live controller, so it must not be called between bloc.reset() and the next make().
    const VoiceChannelState& now() const { return bloc->state(); }

    void add(VoiceChannelEvent event) {
        bloc->add(std::move(event));
        drain();
    }
    void join(const QString& channel, bool muted = false, bool deafened = false) {
        // The channel's name is its id in upper case, so "a" is shown as "A" and tests can tell
        // the two apart.
        add(VoiceChannelJoinRequested{channel, QStringLiteral("s1"), channel.toUpper(), QStringLiteral("Server"), muted,
                                      deafened});
    }
    // Needs at least one join before it. After a rejoin it gives the new lease, while a reference
    // taken earlier still means the old one.
    VoiceFakeLease& lease() { return *rooms.leases.back(); }
    // Joins and brings the room up: in the channel.
    VoiceFakeLease& enter(const QString& channel = QStringLiteral("a")) {
        join(channel);
        lease().upDone.complete();
        drain();
        return lease();
    }
    void roster(const QString& channel, std::vector<social::VoiceOccupant> list) {
        // The list is stored before the change is announced, because the listener gets just the id
        // and reads the list back.
        occupants.channels[channel] = std::move(list);
        occupants.changed.add(channel);
        drain();
    }
    void advance(int64_t ms) {
        clock.advance(ms);
        drain();
    }
    void socketConnected(bool connected) {
        // The flag is set before the event, so a handler that asks isConnected() gets the same
        // answer as the event gave.
        socket.connected = connected;
        socket.changes.add(connected);
        drain();
    }
    // The journal entries that start with `prefix`.
    QStringList journalOf(const QString& prefix) const {
        QStringList picked;
        for (const QString& line : journal) {
            if (line.startsWith(prefix)) picked.push_back(line);
        }
        return picked;
    }

    // Declared before the fakes that keep a reference to it, so it is built first and destroyed
    // after them.
    QStringList journal;
    VoiceFakeRooms rooms{journal};
    VoiceFakeSignals signalling{journal};
    VoiceFakeOccupants occupants;
    VoiceFakeSocket socket;
    VoiceFakeDevices devices;
    VoiceFakeCalls calls;
    VoiceFakeDirectory directory;
    VoiceFakeShareRunners runners{journal};
    VoiceFakeSignedIn signedIn;
    Observable<double> outputVolume{1.0};
    VoiceFakeAudioRows audioRows;
    LocalAudioPrefs audioPrefs{audioRows};
    int seedsDrawn = 0;
    // Declared after the fakes it works with, so it is destroyed before them.
    std::unique_ptr<VoiceChannelBloc> bloc;
    std::vector<VoiceChannelState> states;
    // Declared last and so destroyed first, before the states its callback writes to and the
    // controller it listens to.
    Subscription seen;
};

}  // namespace kavru::voice::test
