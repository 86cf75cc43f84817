#pragma once

// The noise-suppression levels of calls and voice rooms: applies the
// remembered level at launch, carries out a user's pick, and watches every
// room for the engine falling back from High to Medium. High stops being
// offered after the third room in a row that fell back.

#include "core/calls/high_preparation.h"
#include "core/calls/noise_suppression_engine.h"
#include "core/calls/room_media_port.h"
#include "core/settings/audio_prefs.h"

#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace kavru {

enum class NoiseSuppressionPick { engaged, notOffered, onlyRemembered, unavailable, wouldNotTake };

// Whether the level control offers High.
enum class HighOffered { unknown, checking, offered, notOffered };

// How the readiness of the high model shows in the level control;
// `pickingHigh` while a pick of High waits for the preparation.
HighOffered highOfferedFor(HighReadiness readiness, bool pickingHigh);

// The fall-back total of a running state (late plus bad samples); 0 for none.
int64_t noiseSuppressionDrops(const std::optional<NoiseSuppressionRunning>& running);

inline constexpr int64_t kDropWatchMs = 1000;

class NoiseSuppressionLevels {
public:
    NoiseSuppressionLevels(NoiseSuppressionEngine& engine, HighPreparation& preparation, calls::RoomMedia& room,
                           NoiseSuppressionService& preference, Clock& clock);
    NoiseSuppressionLevels(const NoiseSuppressionLevels&) = delete;
    NoiseSuppressionLevels& operator=(const NoiseSuppressionLevels&) = delete;

    NoiseSuppressionLevel level() const { return preference_.level(); }
    QCoro::Task<bool> isAvailable() { return engine_.isAvailable(); }
    Observable<HighOffered>& highOffered() { return highOffered_; }
    // True while the current room has fallen back from High and the user has
    // not picked High again.
    Observable<bool>& fellBack() { return fellBack_; }

    // Run once after the preference has loaded: with High remembered, loads
    // the model and, once no room is live, runs the self-check if needed.
    QCoro::Task<> atLaunch();
    QCoro::Task<NoiseSuppressionPick> pick(NoiseSuppressionLevel level);

private:
    struct Session {
        std::optional<int64_t> dropsAtStart;
        TimerHandle timer;
        bool asking = false;
        bool fellBack = false;
        bool noticed = false;
    };

    void readinessChanged();
    void sessionBegan(calls::RoomLease lease);
    QCoro::Task<> takeBaseline(std::shared_ptr<Session> session);
    QCoro::Task<> watch(std::shared_ptr<Session> session);
    QCoro::Task<> sessionEnded(calls::RoomLease lease, std::shared_ptr<Session> session);
    // Answers whether the engine answered.
    QCoro::Task<bool> rebase(std::shared_ptr<Session> session);

    NoiseSuppressionEngine& engine_;
    HighPreparation& preparation_;
    calls::RoomMedia& room_;
    NoiseSuppressionService& preference_;
    Clock& clock_;
    Observable<HighOffered> highOffered_{HighOffered::unknown};
    Observable<bool> fellBack_{false};
    bool pickingHigh_ = false;
    std::shared_ptr<Session> current_;
    SubscriptionBag subscriptions_;
    Lifetime lifetime_;
};

}  // namespace kavru
