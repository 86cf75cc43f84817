#include "core/settings/local_audio_prefs.h"

#include "base/async/guarded.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/settings/audio_prefs.h"

#include <cmath>
#include <memory>

namespace kavru {

int LocalAudioPref::percent() const {
    return static_cast<int>(std::lround(volume * 100.0));
}

QString LocalAudioPref::toString() const {
    return QStringLiteral("LocalAudioPref(%1%%2)").arg(percent()).arg(muted ? QStringLiteral(", muted") : QString());
}

LocalAudioPref LocalAudioPref::copyWith(std::optional<double> newVolume, std::optional<bool> newMuted) const {
    return LocalAudioPref{newVolume.value_or(volume), newMuted.value_or(muted)};
}

QCoro::Task<> LocalAudioPrefs::load() {
    if (loaded_) co_return;
    loaded_ = true;  // set before reading: load runs once
    const LifetimeGuard guard = lifetime_.guard();
    std::map<QString, LocalAudioPref> loaded;
    bool failed = false;
    try {
        const std::vector<UserAudioPrefRows::Row> rows = co_await guarded(guard, rows_.allUserAudioPrefs());
        for (const auto& row : rows) loaded[row.userId] = LocalAudioPref{row.volume, row.muted};
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        log::warning("Preferences",
                     QStringLiteral("Reading per-user audio failed: %1").arg(log::errorText(std::current_exception())));
        failed = true;
    }
    // After a failed read every user stays at the default; changes made while
    // the rows were being read are newer than the rows and stay either way.
    if (failed) co_return;
    for (auto& [userId, pref] : loaded) prefs_.try_emplace(userId, pref);
}

LocalAudioPref LocalAudioPrefs::prefFor(const QString& userId) const {
    const auto it = prefs_.find(userId);
    return it == prefs_.end() ? LocalAudioPref{} : it->second;
}

QCoro::Task<> LocalAudioPrefs::setVolume(QString userId, double volume) {
    co_await store(userId, prefFor(userId).copyWith(clampOutputVolume(volume)));
}

QCoro::Task<> LocalAudioPrefs::setMuted(QString userId, bool muted) {
    co_await store(userId, prefFor(userId).copyWith(std::nullopt, muted));
}

QCoro::Task<> LocalAudioPrefs::store(QString userId, LocalAudioPref pref) {
    if (pref == prefFor(userId)) co_return;
    prefs_[userId] = pref;
    changes_.add(userId);
    const UserAudioPrefRows::Row row{userId, pref.volume, pref.muted};
    co_await rows_.upsertUserAudioPref(row);
}

std::set<QString> LocalAudioPrefs::mutedUserIds() const {
    std::set<QString> out;
    for (const auto& [userId, pref] : prefs_) {
        if (pref.muted) out.insert(userId);
    }
    return out;
}

namespace {

// One watch: its own stream of preferences and the listener on the change
// stream that feeds it; cancelling the watch cancels both.
class Watch final : public detail::SubscriptionTarget {
public:
    std::shared_ptr<Stream<LocalAudioPref>> prefs = std::make_shared<Stream<LocalAudioPref>>();
    Subscription delivery;
    Subscription feed;

    void cancel() noexcept override {
        feed.cancel();
        delivery.cancel();
    }
    bool active() const noexcept override { return delivery.active(); }
};

}  // namespace

Subscription LocalAudioPrefs::watch(const QString& userId, std::function<void(const LocalAudioPref&)> listener) {
    auto watch = std::make_shared<Watch>();
    watch->delivery = watch->prefs->listen(std::move(listener));
    watch->prefs->add(prefFor(userId));
    std::weak_ptr<Stream<LocalAudioPref>> prefs = watch->prefs;
    const LifetimeGuard guard = lifetime_.guard();
    watch->feed = changes_.listen([this, guard, prefs, userId](const QString& changed) {
        if (changed != userId || !guard.alive()) return;
        if (auto stream = prefs.lock()) stream->add(prefFor(userId));
    });
    return Subscription(std::move(watch));
}

}  // namespace kavru
