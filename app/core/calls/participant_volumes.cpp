/*
 * Keeps the volume of remote audio tracks in step with the output volume and the per-user
 * preferences. Changes of presence, preference or output volume each lead to writes per user,
 * while the confirmed volume is kept per identity in applied_, since one user can have several
 * identities. An unconfirmed write leaves an empty entry, which a later presence or output change
 * tries again. A separate filter passes on presence changes only when more than speaking differs.
 */
#include "core/calls/participant_volumes.h"

#include "core/settings/audio_prefs.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"

#include <algorithm>

namespace kavru::calls {

// Compares by position, so the same people in another order count as a change. Copying the
// speaking flag to the counterpart lets the ordinary equality judge all the rest.
bool RoomPresence::sameApartFromSpeaking(const RoomPresence& other) const {
    if (participants.size() != other.participants.size()) return false;
    for (size_t i = 0; i < participants.size(); ++i) {
        RoomParticipant counterpart = other.participants[i];
        counterpart.speaking = participants[i].speaking;
        if (!(participants[i] == counterpart)) return false;
    }
    return true;
}

// Both factors are clamped before the multiplication and the product again after it, so the result
// stays within 0 and 4.
double playbackVolume(double output, double perUser) {
    return std::clamp(clampOutputVolume(perUser) * clampOutputVolume(output), 0.0, 4.0);
}

// Starts from the view's present state, so a first change that differs only in speaking is already
// held back.
PresenceApartFromSpeaking::PresenceApartFromSpeaking(RoomVolumeView& view) : last_(view.presence()) {
    subscription_ = view.presenceChanges().listen([this](const RoomPresence& presence) {
        const bool same = presence.sameApartFromSpeaking(last_);
        last_ = presence;
        if (!same) changes_.add(presence);
    });
}

std::unique_ptr<PresenceApartFromSpeaking> roomPresenceApartFromSpeaking(RoomVolumeView& view) {
    return std::make_unique<PresenceApartFromSpeaking>(view);
}

ParticipantVolumes::ParticipantVolumes(RoomVolumeView& view, Observable<double>& outputVolume, LocalAudioPrefs& prefs)
    : view_(view), outputVolume_(outputVolume), prefs_(prefs) {
    subscriptions_ += view_.presenceChanges().listen([this](const RoomPresence& presence) { apply(presence); });
    subscriptions_ += prefs_.changes().listen([this](const QString& userId) { preferenceChanged(userId); });
    subscriptions_ += outputVolume_.changes().listen([this](const double&) { outputChanged(); });
}

double ParticipantVolumes::wantedVolume(const QString& userId) const {
    const LocalAudioPref pref = prefs_.prefFor(userId);
    // Muting puts 0 in place of the stored volume without changing it, so unmuting brings that
    // volume back.
    return playbackVolume(outputVolume_.value(), pref.muted ? 0.0 : pref.volume);
}

void ParticipantVolumes::apply(const RoomPresence& presence) {
    std::map<QString, QString> current;  // identity → user
    for (const RoomParticipant& participant : presence.participants) {
        if (participant.hasAudio) current.emplace(participant.identity, participant.userId());
    }
    // An identity without audio is forgotten, because its next track starts afresh; an old entry
    // of 0.5 would make the needed write look done.
    std::erase_if(applied_, [&](const auto& entry) { return !current.contains(entry.first); });
    std::set<QString> marked;
    for (const auto& [identity, userId] : current) {
        // A new track starts at full volume.
        const auto [entry, added] = applied_.try_emplace(identity, 1.0);
        // An empty entry is unequal to every number, so an unconfirmed volume is marked again. The
        // set holds a user with two differing tracks once, which gives one write for both.
        if (entry->second != wantedVolume(userId)) marked.insert(userId);
    }
    writeUsers(marked);
}

void ParticipantVolumes::writeUsers(const std::set<QString>& users) {
    for (const QString& userId : users) spawn(write(userId), "participant volume");
}

QCoro::Task<> ParticipantVolumes::write(QString userId) {
    // Fixed before the await, so the value recorded below is the one that was sent, even if the
    // preference moves meanwhile.
    const double wanted = wantedVolume(userId);
    auto setting = view_.setParticipantVolume(userId, wanted);
    const LifetimeGuard alive = lifetime_.guard();
    const std::set<QString> took = co_await guarded(alive, std::move(setting));
    for (auto& [identity, volume] : applied_) {
        // The user id is the part before the first colon: "u1:a" and "u1:b" both belong to "u1".
        if (identity.section(QLatin1Char(':'), 0, 0) != userId) continue;
        volume = took.contains(identity) ? std::optional<double>(wanted) : std::nullopt;
    }
}

void ParticipantVolumes::outputChanged() {
    std::set<QString> marked;
    for (const auto& [identity, volume] : applied_) {
        const QString userId = identity.section(QLatin1Char(':'), 0, 0);
        if (volume != wantedVolume(userId)) marked.insert(userId);
    }
    writeUsers(marked);
}

void ParticipantVolumes::preferenceChanged(const QString& userId) {
    const bool present = std::any_of(applied_.begin(), applied_.end(), [&](const auto& entry) {
        return entry.first.section(QLatin1Char(':'), 0, 0) == userId;
    });
    // A user without an audio track needs no write now; apply() reads the preference when a track
    // appears.
    if (present) writeUsers({userId});
}

QCoro::Task<> ParticipantVolumes::dispose() {
    subscriptions_.cancelAll();
    // A write that is still waiting then finds no entry to update.
    applied_.clear();
    co_return;
}

}  // namespace kavru::calls
