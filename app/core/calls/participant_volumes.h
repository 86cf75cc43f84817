#pragma once

// Applies the user's per-person volume and mute-for-me, and the output
// volume, to the remote participants' audio tracks of the current room. A
// volume is written only when it differs from the one last confirmed on the
// track, so changes of speaking alone write nothing.

#include "core/calls/room_presence.h"
#include "core/settings/local_audio_prefs.h"

#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "base/stream/subscription.h"

#include <QCoroTask>
#include <QString>

#include <map>
#include <optional>
#include <set>

namespace kavru::calls {

class ParticipantVolumes {
public:
    // Applies nothing until the view's first presence change.
    ParticipantVolumes(RoomVolumeView& view, Observable<double>& outputVolume, LocalAudioPrefs& prefs);
    ParticipantVolumes(const ParticipantVolumes&) = delete;
    ParticipantVolumes& operator=(const ParticipantVolumes&) = delete;

    void apply(const RoomPresence& presence);
    QCoro::Task<> dispose();

    // The volume wanted for a user now.
    double wantedVolume(const QString& userId) const;

private:
    void writeUsers(const std::set<QString>& users);
    QCoro::Task<> write(QString userId);
    void outputChanged();
    void preferenceChanged(const QString& userId);

    RoomVolumeView& view_;
    Observable<double>& outputVolume_;
    LocalAudioPrefs& prefs_;
    // Identity → the volume last confirmed on its track; none when the last
    // write was not confirmed.
    std::map<QString, std::optional<double>> applied_;
    SubscriptionBag subscriptions_;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
