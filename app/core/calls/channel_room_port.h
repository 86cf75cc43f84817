#pragma once

// The media room as a voice channel uses it: the device's one room taken for
// a channel, with the channel's frame keys, the own microphone, hearing and
// camera, and the signals of the room coming back after a restart.

#include "base/bytes/bytes.h"
#include "base/stream/stream.h"
#include "core/calls/room_media_port.h"
#include "core/calls/room_presence.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <variant>

namespace kavru::calls {

// The occupants of a channel, the own user included, sorted into people
// and bots; the room admits the tracks of exactly these.
struct OccupantKinds {
    QStringList people;
    QStringList bots;
    bool operator==(const OccupantKinds&) const = default;
};

// The voice token was refused because the channel is full (409).
class VoiceChannelFullException : public std::runtime_error {
public:
    VoiceChannelFullException() : std::runtime_error("the voice channel is full") {}
};

// The voice token was refused because the channel no longer exists (404).
class VoiceChannelGoneException : public std::runtime_error {
public:
    VoiceChannelGoneException() : std::runtime_error("the voice channel is gone") {}
};

// The camera could not start because the user did not allow it.
class CameraPermissionDenied : public std::runtime_error {
public:
    CameraPermissionDenied() : std::runtime_error("the camera was not allowed") {}
};

// A voice channel's hold of the media room, from `joinChannel` to its end.
class ChannelLease {
public:
    virtual ~ChannelLease() = default;
    // Completes when the room is up; fails with LeaseEnded once the lease
    // has ended, or with the error that stopped the room
    // (VoiceChannelFullException, VoiceChannelGoneException or another).
    virtual QCoro::Task<void> up() = 0;
    // Completes once with the lease's end.
    virtual QCoro::Task<LeaseEnd> ended() = 0;
    // True while the room reconnects, false when that is over.
    virtual Stream<bool>& reconnecting() = 0;
    // Once each time the room came back after a restart: the other members
    // need the own seed again.
    virtual Stream<std::monostate>& restarted() = 0;
    // Once when the own screen share ended outside the program's asking.
    virtual Stream<std::monostate>& localShareEnded() = 0;
    // Asks for the mute and answers the room's mute afterwards.
    virtual QCoro::Task<bool> setMuted(bool muted) = 0;
    virtual QCoro::Task<void> setDeafened(bool deafened) = 0;
    // The own seed at a key version, used for the frames sent from now on.
    virtual QCoro::Task<void> setOwnKey(SecureBytes seed, int64_t keyVersion) = 0;
    // The seed of another member's device ("<user id>:<device id>"),
    // kept by version.
    virtual void setRemoteKey(const QString& identity, const SecureBytes& seed, int64_t keyVersion) = 0;
    // The tracks the room lets through: those of the channel's occupants.
    virtual void checkUnlockedSound(const OccupantKinds& kinds) = 0;
    // Throws CameraPermissionDenied when the user did not allow it, any
    // other error when it could not start.
    virtual QCoro::Task<void> startCamera() = 0;
    virtual QCoro::Task<void> stopCamera() = 0;
    // Gives the room back.
    virtual QCoro::Task<void> release() = 0;
    // The room's participants and their audio tracks, for per-user volumes;
    // lives as long as the lease.
    virtual RoomVolumeView& volumeView() = 0;
};

// The media room as the voice channels use it.
class ChannelRooms {
public:
    virtual ~ChannelRooms() = default;
    // The channel's lease, at once; the room is taken in the background.
    virtual std::shared_ptr<ChannelLease> joinChannel(const QString& channelId, int64_t keyVersion,
                                                      const OccupantKinds& kinds, const SecureBytes& seed) = 0;
    // Once each time a call's lease took the device's room.
    virtual Stream<std::monostate>& callTookRoom() = 0;
};

}  // namespace kavru::calls
