#pragma once

// The device's one connection to a media room, as the room leases drive it:
// join with a token and the own frame key, leave, the keys, the own
// microphone, and what the room says about itself (its presence, a loss, an
// ending, a reconnection).

#include "base/bytes/bytes.h"
#include "base/stream/stream.h"
#include "core/calls/channel_room_port.h"
#include "core/calls/room_media_port.h"
#include "core/calls/room_presence.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace kavru::rooms {

// Where a room is and the token that admits this device to it.
struct RoomAddress {
    QString url;
    QString token;
    // The relays the connections may use ("stun://host:port",
    // "turn://user:password@host:port").
    std::vector<std::string> iceServers;
};

// What a join needs.
struct RoomConnect {
    RoomAddress address;
    // The own frame key and its key index (0 to 15).
    SecureBytes ownKey;
    int keyIndex = 0;
    // This device in the room: user id, ":", device id.
    QString identity;
    // None: the system default.
    std::optional<QString> microphoneId;
    std::optional<QString> speakerId;
    // Calls take every track at once; a voice channel admits the tracks of
    // its occupants only.
    std::optional<calls::OccupantKinds> occupants;
};

class RoomController {
public:
    virtual ~RoomController() = default;

    // Joins and completes once in the room; fails with the error that stopped
    // the join. A disconnect meanwhile ends it without an error and without a
    // room, so the caller asks `connected()` afterwards.
    virtual QCoro::Task<void> connect(RoomConnect request) = 0;
    // Leaves the room (if any) and forgets everything about it.
    virtual QCoro::Task<void> disconnect() = 0;
    virtual bool connected() const = 0;

    virtual void setOwnKey(const SecureBytes& key, int keyIndex, const QString& identity) = 0;
    virtual void setRemoteKey(const SecureBytes& key, int keyIndex, const QString& identity) = 0;
    // The occupants whose tracks the room lets through (voice channels).
    virtual void admit(const calls::OccupantKinds& occupants) = 0;

    virtual bool muted() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void setDeafened(bool deafened) = 0;
    // Closed: the microphone stays published and sends silence.
    virtual void setTalkGate(bool open) = 0;
    // Plays the sound of every device of the user at `volume` (0 to 4);
    // answers the identities whose sound is heard here and took it.
    virtual std::set<QString> setParticipantVolume(const QString& userId, double volume) = 0;

    // Moves the room's microphone to the device (none: the system default)
    // without leaving the room: true when it moved, false when no microphone
    // is published; fails when the device would not take (the room keeps
    // the one it had).
    virtual QCoro::Task<bool> switchMicrophone(std::optional<QString> deviceId) = 0;
    // The same for what the room plays; false while not in a room.
    virtual QCoro::Task<bool> switchSpeaker(std::optional<QString> deviceId) = 0;

    virtual const calls::RoomPresence& presence() const = 0;
    virtual Stream<calls::RoomPresence>& presenceChanges() = 0;

    // The room's media is gone for good: lost without the room saying why,
    // or not back within the reconnect grace.
    virtual Stream<std::monostate>& mediaLost() = 0;
    // The room removed this device or was deleted.
    virtual Stream<calls::RoomEnding>& roomEndings() = 0;
    virtual Stream<bool>& reconnectingChanges() = 0;
    // The room came back after a join from scratch.
    virtual Stream<std::monostate>& restarts() = 0;
};

}  // namespace kavru::rooms
