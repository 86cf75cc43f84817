/*
 * Brings the High model from its weights file to a verdict on whether it may be used, and
 * publishes each stage in readiness_. prepareLeavingCheck reads the weights, hands them to the
 * engine and stops at a stored verdict or at unchecked; prepare goes on to run the engine's check
 * when it is needed. Once High is ready, sessionEnded counts fallbacks and can withdraw it.
 * loaded_ and checked_ hold the completers that let several callers share one run.
 */
#include "core/calls/high_preparation.h"

#include "base/async/spawn.h"
#include "base/log/log.h"
#include "core/calls/loading_build_file.h"

#include <QCoreApplication>
#include <QFile>

#include <exception>
#include <stdexcept>

namespace kavru {

namespace {

constexpr const char* kLog = "noise_suppression";
const QString kWeightsKey = QStringLiteral("packages/kavru_noise_suppression/assets/high_model.weights");

}  // namespace

HighPreparation::HighPreparation(NoiseSuppressionEngine& engine, NoiseSuppressionService& preference,
                                 WeightsReader readWeights)
    : engine_(engine), preference_(preference), readWeights_(std::move(readWeights)) {}

// The path starts at the executable's directory, not the working directory. A file that won't open
// throws a std::exception, the kind that load turns into refused.
QCoro::Task<QByteArray> HighPreparation::readBundledWeights() {
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/") + kWeightsKey;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no asset " + kWeightsKey.toStdString() + ": " + file.errorString().toStdString());
    }
    co_return file.readAll();
}

QCoro::Task<> HighPreparation::prepareLeavingCheck() {
    // loaded_ is not reset here, so the load runs once. Later callers get the same future, even
    // after a refusal.
    if (!loaded_) {
        loaded_.emplace();
        Completer<void> done = *loaded_;
        // The lambda takes self and done as parameters because a coroutine frame copies parameters
        // but not captures, and the lambda object is gone after this statement.
        spawn(
            [](HighPreparation* self, Completer<void> done) -> QCoro::Task<> {
                auto step = self->load();
                co_await std::move(step);
                done.complete();
            }(this, done),
            "high preparation load");
    }
    return loaded_->future();
}

QCoro::Task<> HighPreparation::load() {
    // The object can be destroyed during any co_await below, so the guard is tested after each one
    // before a member is touched.
    const auto guard = lifetime_.guard();
    readiness_.set(HighReadiness::preparing);
    QByteArray weights;
    try {
        auto read = loadingBuildFile<QByteArray>(QStringLiteral("assets/") + kWeightsKey, readWeights_);
        weights = co_await std::move(read);
    } catch (const std::exception& error) {
        if (guard.alive()) {
            log::warning(kLog, QStringLiteral("High's weights could not be read: ") + QString::fromUtf8(error.what()));
            readiness_.set(HighReadiness::refused);
        }
        co_return;
    }
    if (!guard.alive()) {
        co_return;
    }
    auto handOver = engine_.prepareHigh(std::move(weights));
    const bool prepared = co_await std::move(handOver);
    if (!guard.alive()) {
        co_return;
    }
    if (!prepared) {
        readiness_.set(HighReadiness::refused);
        co_return;
    }
    auto identity = engine_.engineBuild();
    const std::optional<QString> build = co_await std::move(identity);
    if (!guard.alive()) {
        co_return;
    }
    auto loading = preference_.load();
    co_await std::move(loading);
    if (!guard.alive()) {
        co_return;
    }
    const std::optional<HighCheck>& stored = preference_.highCheck();
    // A stored verdict holds only for the engine build that it was measured on. One kept for
    // another build, or an engine that reports no build, leads to unchecked.
    if (stored && build && stored->build == *build) {
        check_ = stored;
        readiness_.set(stored->passed ? HighReadiness::ready : HighReadiness::failed);
    } else {
        readiness_.set(HighReadiness::unchecked);
    }
}

QCoro::Task<bool> HighPreparation::prepare() {
    const HighReadiness now = readiness_.value();
    // Settled states are answered before checked_ is looked at. If sessionEnded has withdrawn High
    // since the check, callers get false here instead of the old true held in checked_.
    if (now == HighReadiness::refused || now == HighReadiness::failed || now == HighReadiness::ready) {
        Completer<bool> answer;
        answer.complete(now == HighReadiness::ready);
        return answer.future();
    }
    if (!checked_) {
        checked_.emplace();
        Completer<bool> done = *checked_;
        spawn(
            [](HighPreparation* self, Completer<bool> done) -> QCoro::Task<> {
                auto step = self->prepareThenCheck();
                done.complete(co_await std::move(step));
            }(this, done),
            "high preparation check");
    }
    return checked_->future();
}

QCoro::Task<bool> HighPreparation::prepareThenCheck() {
    const auto guard = lifetime_.guard();
    auto loading = prepareLeavingCheck();
    co_await std::move(loading);
    if (!guard.alive()) {
        co_return false;
    }
    // The check runs only when the load found no usable verdict; after refused, ready or failed it
    // is skipped.
    if (readiness_.value() == HighReadiness::unchecked) {
        auto checking = check();
        co_await std::move(checking);
        if (!guard.alive()) {
            co_return false;
        }
    }
    co_return isReady();
}

QCoro::Task<> HighPreparation::check() {
    const auto guard = lifetime_.guard();
    readiness_.set(HighReadiness::checking);
    auto asking = engine_.checkHigh();
    std::optional<HighCheck> result = co_await std::move(asking);
    if (!guard.alive()) {
        co_return;
    }
    // Only a failed result is repeated. An engine that gave no result is not asked again.
    if (result && !result->passed) {
        // One late frame (another program, the first touch of memory) must
        // not hide High for good on this build: a second run decides.
        log::info(kLog, highCheckText(*result) + QStringLiteral("; checking once more"));
        auto again = engine_.checkHigh();
        std::optional<HighCheck> second = co_await std::move(again);
        if (!guard.alive()) {
            co_return;
        }
        // When the second run gives no result, the first failure stands.
        if (second) {
            result = std::move(second);
        }
    }
    if (result) {
        log::info(kLog, highCheckText(*result));
        check_ = result;
        // The 0 restarts the count of fallbacks along with the new verdict.
        auto storing = preference_.setHighCheck(*result, 0);
        co_await std::move(storing);
        if (!guard.alive()) {
            co_return;
        }
    }
    // Without any result this ends as failed, but nothing was stored, so the failure is not
    // remembered as a verdict for the build.
    readiness_.set(check_ && check_->passed ? HighReadiness::ready : HighReadiness::failed);
}

QCoro::Task<> HighPreparation::sessionEnded(bool fellBack) {
    if (readiness_.value() != HighReadiness::ready || !check_) {
        co_return;
    }
    if (fellBack) {
        // Counts fallbacks in a row: with 1 stored, a fallback stores 2 and High stays ready; the
        // next makes 3 and marks it failed.
        const int64_t count = preference_.highDrops() + 1;
        if (count >= 3) {
            check_ = check_->markedFailed();
            // Set before the write is awaited, so a prepare call made meanwhile already answers
            // false.
            readiness_.set(HighReadiness::failed);
            auto storing = preference_.setHighCheck(*check_, count);
            co_await std::move(storing);
        } else {
            auto storing = preference_.setHighDrops(count);
            co_await std::move(storing);
        }
    } else if (preference_.highDrops() != 0) {
        // A session that did not fall back breaks the row, and the count is written only when it
        // isn't already 0.
        auto storing = preference_.setHighDrops(0);
        co_await std::move(storing);
    }
}

}  // namespace kavru
