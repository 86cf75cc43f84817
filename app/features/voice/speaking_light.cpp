/*
 * Decides whether a person's ring is lit from the last room presence, the person and the
 * silencing. Both setters and the room's changes store their input and end in `apply`, the one
 * place where `lit_` changes.
 */
#include "features/voice/speaking_light.h"

#include <algorithm>

namespace kavru::voice {

bool isHeardIn(const calls::RoomPresence& presence, const QString& userId) {
    return std::any_of(presence.participants.begin(), presence.participants.end(),
                       [&](const calls::RoomParticipant& p) { return p.userId() == userId && p.speaking && !p.muted; });
}

bool speakingLit(const calls::RoomPresence& presence, const QString& userId, bool isSelf, bool silenced) {
    if (silenced) return false;
    return isSelf ? presence.localSpeaking : isHeardIn(presence, userId);
}

void SpeakingLight::setPerson(const QString& userId, bool isSelf, bool silenced) {
    userId_ = userId;
    isSelf_ = isSelf;
    silenced_ = silenced;
    apply();
}

void SpeakingLight::setRoom(calls::RoomVolumeView* room) {
    if (room == room_) return;
    subscription_.cancel();
    room_ = room;
    // Read at once, so the ring is right before the new room's first change arrives; without a
    // room an empty presence stands in.
    last_ = room_ ? room_->presence() : calls::RoomPresence{};
    if (room_) {
        subscription_ = room_->presenceChanges().listen([this](const calls::RoomPresence& presence) {
            last_ = presence;
            apply();
        });
    }
    apply();
}

void SpeakingLight::apply() {
    const bool next = speakingLit(last_, userId_, isSelf_, silenced_);
    // Presences that leave the ring as it is send no signal.
    if (next == lit_) return;
    lit_ = next;
    emit litChanged();
}

}  // namespace kavru::voice
