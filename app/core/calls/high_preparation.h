#pragma once
// Hands the high model's weights to the host once per process, learns the
// model's identity and decides whether High may be used on this device: a
// stored self-check of the same model build is reused, otherwise the host
// runs its self-check now (a second time when the first does not pass) and
// the result is stored.

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/stream/observable.h"
#include "core/calls/noise_suppression_engine.h"
#include "core/settings/audio_prefs.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace kavru {

enum class HighReadiness { unprepared, preparing, unchecked, checking, ready, failed, refused };

class HighPreparation {
public:
    // Reads the weights asset whole; throws when it cannot.
    using WeightsReader = std::function<QCoro::Task<QByteArray>()>;

    HighPreparation(NoiseSuppressionEngine& engine, NoiseSuppressionService& preference,
                    WeightsReader readWeights = readBundledWeights);

    Observable<HighReadiness>& readiness() { return readiness_; }
    bool isReady() const { return readiness_.value() == HighReadiness::ready; }

    // The load, started once per process; later calls wait for the same one.
    QCoro::Task<> prepareLeavingCheck();
    // True when High may be used: the load and, when no stored check of this
    // build holds, the self-check (both at most once per process).
    QCoro::Task<bool> prepare();
    // The end of a room that ran or fell back from High: three rooms in a row
    // that fell back mark High failed for this model build.
    QCoro::Task<> sessionEnded(bool fellBack);

    // The asset "packages/kavru_noise_suppression/assets/high_model.weights"
    // next to the program.
    static QCoro::Task<QByteArray> readBundledWeights();

private:
    QCoro::Task<> load();
    QCoro::Task<bool> prepareThenCheck();
    QCoro::Task<> check();

    NoiseSuppressionEngine& engine_;
    NoiseSuppressionService& preference_;
    WeightsReader readWeights_;
    Observable<HighReadiness> readiness_{HighReadiness::unprepared};
    std::optional<Completer<void>> loaded_;
    std::optional<Completer<bool>> checked_;
    std::optional<HighCheck> check_;
    Lifetime lifetime_;
};

}  // namespace kavru
