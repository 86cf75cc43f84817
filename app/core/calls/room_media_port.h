#pragma once

// What the call engine's device services need of the room lease service: the
// device's one media room, held by at most one call or voice channel at a
// time. Every lease announces itself when it takes the room and completes
// `ended` when it lets go; a device choice is stored at once and moves a live
// room to it.

#include "core/calls/room_presence.h"
#include "core/settings/audio_prefs.h"

#include "base/async/completer.h"
#include "base/stream/observable.h"
#include "base/stream/stream.h"

#include "base/bytes/bytes.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace kavru::calls {

enum class ChoiceOutcome { moved, onlyRemembered, wouldNotTake, unavailable };

struct NoiseSuppressionChoice {
    NoiseSuppressionLevel level = NoiseSuppressionLevel::medium;
    bool operator==(const NoiseSuppressionChoice&) const = default;
};
// None: the system default.
struct MicrophoneChoice {
    std::optional<QString> deviceId;
    bool operator==(const MicrophoneChoice&) const = default;
};
struct SpeakerChoice {
    std::optional<QString> deviceId;
    bool operator==(const SpeakerChoice&) const = default;
};
using DeviceChoice = std::variant<NoiseSuppressionChoice, MicrophoneChoice, SpeakerChoice>;

// One hold of the media room, from its taking to its end.
struct RoomLease {
    int64_t id = 0;
    // Completed once when the lease lets the room go.
    Completer<void> ended;
};

class RoomMedia {
public:
    virtual ~RoomMedia() = default;
    // True while a lease is held or being taken.
    virtual Observable<bool>& busy() = 0;
    // Each lease as it takes the room.
    virtual Stream<RoomLease>& leases() = 0;
    // Stores the choice and, while a room is held, moves it there.
    virtual QCoro::Task<ChoiceOutcome> choose(DeviceChoice choice) = 0;
    // The live room's microphone levels, 0 to 1.
    virtual Stream<double>& microphoneLevels() = 0;
};

// Why a lease let the room go: its owner gave it back, a newer lease took
// the room, the media connection was lost, or the service closed the room
// (removing this participant, or deleting the room).
enum class LeaseEndKind { released, taken, lost, closed };
enum class RoomEnding { none, ejected, roomDeleted };
struct LeaseEnd {
    LeaseEndKind kind = LeaseEndKind::released;
    // Set only for `closed`.
    RoomEnding ending = RoomEnding::none;
    bool operator==(const LeaseEnd&) const = default;
};

// The failure of an operation on a lease that has ended.
class LeaseEnded : public std::runtime_error {
public:
    explicit LeaseEnded(LeaseEnd end) : std::runtime_error("LeaseEnded"), end_(end) {}
    LeaseEnd end() const { return end_; }

private:
    LeaseEnd end_;
};

// A call's hold of the media room, from `joinCall` to its end.
class CallLease {
public:
    virtual ~CallLease() = default;
    // Completes when the lease is in its room; fails when it cannot get
    // there (LeaseEnded once it has ended).
    virtual QCoro::Task<void> up() = 0;
    // Completes once with the lease's end.
    virtual QCoro::Task<LeaseEnd> ended() = 0;
    // True while the room reconnects, false when that is over.
    virtual Stream<bool>& reconnecting() = 0;
    // Once when the own screen share ended outside the program's asking.
    virtual Stream<std::monostate>& localShareEnded() = 0;
    // The microphone mute while this lease holds the room, else false.
    virtual bool isMuted() const = 0;
    // Asks for the mute and answers the room's mute afterwards (false when
    // the lease no longer holds the room).
    virtual QCoro::Task<bool> setMuted(bool muted) = 0;
    // The seed of another participant; held until the room is up.
    virtual void setRemoteKey(const QString& userId, int64_t deviceId, const SecureBytes& seed, int64_t keyVersion) = 0;
    // Gives the room back.
    virtual QCoro::Task<void> release() = 0;
    // The room as per-user volumes see it, while this lease holds it.
    virtual RoomVolumeView& volumeView() = 0;
};

// The sound of the other participants' screen shares in the room held for
// `roomKey` (a call id or a voice channel id); both do nothing while the
// device's room belongs to another key or to none, and failures are
// ignored.
class ShareSounds {
public:
    virtual ~ShareSounds() = default;
    // Plays or silences the share sound of `identity` ("<user id>:<device id>").
    virtual void setShareHeard(const QString& roomKey, bool heard, const QString& identity) = 0;
    // The playback volume of that share's sound, 0 to 2.
    virtual void setShareSoundVolume(const QString& roomKey, const QString& identity, double volume) = 0;
};

// The media room as a one-to-one call uses it.
class CallRooms {
public:
    virtual ~CallRooms() = default;
    // The call's lease, at once; the join runs in the background.
    virtual std::shared_ptr<CallLease> joinCall(const QString& callId, const QString& conversationId,
                                                const SecureBytes& seed) = 0;
    // The number of other participants in the call's room, each time it
    // changes, until the subscription goes.
    virtual Subscription watchPresence(const QString& callId, std::function<void(int)> listener) = 0;
    // The call's own camera: inside its room once the room is up, before
    // that owned by the call until the room takes it over.
    virtual QCoro::Task<void> startCamera(QString callId) = 0;
    virtual QCoro::Task<void> stopCamera(QString callId) = 0;
};

// Whether a call's lease holds the device's room and is in it: only then
// does what the lease asks of the room (its screen share) reach it. Asks
// nothing of the lease itself, so one that has gone is simply not holding.
class CallRoomHolding {
public:
    virtual ~CallRoomHolding() = default;
    virtual bool holdsRoom(const CallLease& lease) const = 0;
};

}  // namespace kavru::calls
