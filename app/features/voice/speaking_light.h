#pragma once

// Whether a person's speaking ring is lit: the rule over a room presence,
// and the light that follows a room's presences for one person. A change of
// the inputs re-reads the last presence at once; a change of room listens
// to the new one.

#include "base/stream/subscription.h"
#include "core/calls/room_presence.h"

#include <QObject>
#include <QString>

namespace kavru::voice {

// Some device of the user speaks and is not muted.
bool isHeardIn(const calls::RoomPresence& presence, const QString& userId);
// Dark when silenced; the own flag for the user's own ring; else heard.
bool speakingLit(const calls::RoomPresence& presence, const QString& userId, bool isSelf, bool silenced);

class SpeakingLight final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool lit READ lit NOTIFY litChanged)

public:
    explicit SpeakingLight(QObject* parent = nullptr) : QObject(parent) {}

    bool lit() const { return lit_; }
    void setPerson(const QString& userId, bool isSelf, bool silenced);
    // Follows `room` from now on, none to go dark.
    void setRoom(calls::RoomVolumeView* room);

signals:
    void litChanged();

private:
    void apply();

    QString userId_;
    bool isSelf_ = false;
    bool silenced_ = false;
    calls::RoomVolumeView* room_ = nullptr;
    calls::RoomPresence last_;
    bool lit_ = false;
    Subscription subscription_;
};

}  // namespace kavru::voice
