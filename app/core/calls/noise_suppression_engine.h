#pragma once
// The application's client of the host channel "kavru_noise_suppression".
// No method fails: a missing native side, a platform error or an answer of
// the wrong type gives false, `unavailable` or nothing.

#include "core/settings/audio_prefs.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

struct KavruMessenger;

namespace kavru {

class MethodChannel;

enum class NoiseSuppressionOutcome { engaged, mediumInstead, unavailable };

// Why the engine left High for Medium on its own.
enum class NoiseSuppressionDrop { late, badSamples };
QString noiseSuppressionDropName(NoiseSuppressionDrop drop);

// What the engine runs now, with its fall-back totals since the host started.
struct NoiseSuppressionRunning {
    NoiseSuppressionLevel level = NoiseSuppressionLevel::off;
    int64_t late = 0;
    int64_t badSamples = 0;

    int64_t dropped(NoiseSuppressionDrop kind) const { return kind == NoiseSuppressionDrop::late ? late : badSamples; }
    bool operator==(const NoiseSuppressionRunning&) const = default;
    // "NoiseSuppressionRunning(high, {late: 1, badSamples: 0})"
    QString toString() const;

    // The channel's answer to "running"; nothing unless it names a level.
    static std::optional<NoiseSuppressionRunning> fromAnswer(const QVariant& answer);
};

// The log form of a self-check result.
QString highCheckText(const HighCheck& check);
// A check from the channel's answer: a map of the five members with their
// types (an integer is taken for either number).
std::optional<HighCheck> highCheckFromAnswer(const QVariant& answer);
size_t qHash(const HighCheck& check, size_t seed = 0);

class NoiseSuppressionEngine {
public:
    // Without a messenger every method answers as with no native side.
    explicit NoiseSuppressionEngine(const KavruMessenger* messenger);
    virtual ~NoiseSuppressionEngine();
    NoiseSuppressionEngine(const NoiseSuppressionEngine&) = delete;
    NoiseSuppressionEngine& operator=(const NoiseSuppressionEngine&) = delete;

    virtual QCoro::Task<bool> isAvailable();
    virtual QCoro::Task<NoiseSuppressionOutcome> setLevel(NoiseSuppressionLevel level);
    virtual QCoro::Task<std::optional<NoiseSuppressionRunning>> running();
    virtual QCoro::Task<bool> prepareHigh(QByteArray weights);
    virtual QCoro::Task<std::optional<QString>> engineBuild();
    virtual QCoro::Task<std::optional<HighCheck>> checkHigh();

private:
    // The answer, or an invalid QVariant for any failure.
    QCoro::Task<QVariant> ask(QString method, QVariant arguments = {});

    std::unique_ptr<MethodChannel> channel_;
};

}  // namespace kavru
