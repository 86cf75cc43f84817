#pragma once

#include "base/async/lifetime.h"
#include "base/async/single_flight.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"

#include <QString>
#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kavru {

// How another user plays for me: a personal volume (0..2, 1 unchanged) and
// a mute for me alone.
struct LocalAudioPref {
    double volume = 1.0;
    bool muted = false;

    bool operator==(const LocalAudioPref&) const = default;

    // The volume in percent, rounded to the nearest integer (halves away
    // from zero).
    int percent() const;
    // "LocalAudioPref(80%)", "LocalAudioPref(100%, muted)".
    QString toString() const;
    LocalAudioPref copyWith(std::optional<double> volume = std::nullopt,
                            std::optional<bool> muted = std::nullopt) const;
};

// The rows of "user_audio_prefs" the preferences are kept in. The database
// provides them (AppDatabase::allUserAudioPrefs / upsertUserAudioPref).
class UserAudioPrefRows {
public:
    struct Row {
        QString userId;
        double volume = 1.0;
        bool muted = false;
    };
    virtual ~UserAudioPrefRows() = default;
    virtual QCoro::Task<std::vector<Row>> allUserAudioPrefs() = 0;
    virtual QCoro::Task<> upsertUserAudioPref(Row row) = 0;
};

// Per-user volume and mute, all rows loaded once and every change written
// through. A change takes effect in memory and is announced before it is
// stored; a failure to store it reaches the caller.
class LocalAudioPrefs {
public:
    explicit LocalAudioPrefs(UserAudioPrefRows& rows) : rows_(rows) {}

    QCoro::Task<> load();
    LocalAudioPref prefFor(const QString& userId) const;
    // Gives the current preference, then the preference again after each
    // change of that user (on the loop, in order).
    Subscription watch(const QString& userId, std::function<void(const LocalAudioPref&)> listener);
    QCoro::Task<> setVolume(QString userId, double volume);
    QCoro::Task<> resetVolume(QString userId) { return setVolume(std::move(userId), 1.0); }
    QCoro::Task<> setMuted(QString userId, bool muted);
    std::set<QString> mutedUserIds() const;
    // User ids whose preference changed.
    Stream<QString>& changes() { return changes_; }

private:
    QCoro::Task<> doLoad();
    QCoro::Task<> store(QString userId, LocalAudioPref pref);

    UserAudioPrefRows& rows_;
    std::map<QString, LocalAudioPref> prefs_;
    Stream<QString> changes_;
    bool loaded_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru
