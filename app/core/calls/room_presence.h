#pragma once

// Who is in the current media room, as the call and voice screens see it, and
// the narrow face of the room view that per-user volumes need.

#include "base/stream/stream.h"
#include "base/stream/subscription.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <set>
#include <vector>

namespace kavru::calls {

// One remote device in the room.
struct RoomParticipant {
    // User id, ":", device id.
    QString identity;
    bool speaking = false;
    bool muted = false;
    bool deafened = false;
    bool hasAudio = false;
    bool onCamera = false;
    bool operator==(const RoomParticipant&) const = default;

    // The user of the identity: the text before its first ":".
    QString userId() const { return identity.section(QLatin1Char(':'), 0, 0); }
};

struct RoomPresence {
    std::vector<RoomParticipant> participants;
    bool localSpeaking = false;
    bool operator==(const RoomPresence&) const = default;

    // The same participants in the same order, equal once speaking is set
    // aside; the local speaking is not compared.
    bool sameApartFromSpeaking(const RoomPresence& other) const;
};

// `perUser` × `output`, each clamped to 0 .. 2, the product to 0 .. 4.
double playbackVolume(double output, double perUser);

// What per-user volumes need of the room view.
class RoomVolumeView {
public:
    virtual ~RoomVolumeView() = default;
    virtual const RoomPresence& presence() const = 0;
    // Every new presence of the room.
    virtual Stream<RoomPresence>& presenceChanges() = 0;
    // Sets the volume on every audio track of the user; answers the
    // identities whose track took it.
    virtual QCoro::Task<std::set<QString>> setParticipantVolume(QString userId, double volume) = 0;
};

// The presences of `view` that differ from the last one seen other than in
// speaking; the view's current presence is the first one seen. Each call
// makes its own relay, living as long as the answer.
class PresenceApartFromSpeaking {
public:
    explicit PresenceApartFromSpeaking(RoomVolumeView& view);
    Stream<RoomPresence>& changes() { return changes_; }

private:
    RoomPresence last_;
    Stream<RoomPresence> changes_;
    Subscription subscription_;
};

std::unique_ptr<PresenceApartFromSpeaking> roomPresenceApartFromSpeaking(RoomVolumeView& view);

}  // namespace kavru::calls
