/*
 * Turns typed requests about noise suppression into method-channel calls and the loosely typed
 * answers back into values. Each request goes through ask(), which reduces a missing channel or a
 * thrown error to an invalid QVariant, so the callers need one test for every failure: the exact
 * type of the answer. The two map parsers do not touch the channel and can be used alone. The
 * object holds no state but the channel, so comparing one answer with an earlier one is left to
 * the caller.
 */
#include "core/calls/noise_suppression_engine.h"

#include "base/channels/method_channel.h"

#include <QHash>
#include <QLocale>

namespace kavru {

namespace {

// Tests the stored type, not convertibility: a bool or a string of digits is refused although
// QVariant could convert it.
bool isInteger(const QVariant& v) {
    return v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong;
}

bool isNumber(const QVariant& v) {
    return isInteger(v) || v.typeId() == QMetaType::Double;
}

// Gives the shortest text that reads back as the same double, so 12.5 prints as 12.5 and 3.0 as 3.
QString number(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// Everything but late takes the second name, so a new enumerator would need its own case here.
QString noiseSuppressionDropName(NoiseSuppressionDrop drop) {
    return drop == NoiseSuppressionDrop::late ? QStringLiteral("late") : QStringLiteral("badSamples");
}

QString NoiseSuppressionRunning::toString() const {
    return QStringLiteral("NoiseSuppressionRunning(%1, {late: %2, badSamples: %3})")
        .arg(noiseSuppressionLevelName(level))
        .arg(late)
        .arg(badSamples);
}

// The level is strict and the counts are lenient. An unknown level name refuses the whole answer,
// while a missing or mistyped count becomes 0: {level: "high", drops: {late: 2}} gives high with
// late 2 and badSamples 0. The names are compared case-sensitively, so "High" gives nothing.
std::optional<NoiseSuppressionRunning> NoiseSuppressionRunning::fromAnswer(const QVariant& answer) {
    if (answer.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap map = answer.toMap();
    const QVariant name = map.value(QStringLiteral("level"));
    if (name.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    NoiseSuppressionRunning running;
    const QString text = name.toString();
    if (text == QLatin1String("off")) {
        running.level = NoiseSuppressionLevel::off;
    } else if (text == QLatin1String("medium")) {
        running.level = NoiseSuppressionLevel::medium;
    } else if (text == QLatin1String("high")) {
        running.level = NoiseSuppressionLevel::high;
    } else {
        return std::nullopt;
    }
    const QVariant drops = map.value(QStringLiteral("drops"));
    if (drops.typeId() == QMetaType::QVariantMap) {
        const QVariantMap counts = drops.toMap();
        const QVariant late = counts.value(QStringLiteral("late"));
        const QVariant bad = counts.value(QStringLiteral("badSamples"));
        running.late = isInteger(late) ? late.toLongLong() : 0;
        running.badSamples = isInteger(bad) ? bad.toLongLong() : 0;
    }
    return running;
}

QString highCheckText(const HighCheck& check) {
    // The build text goes in with the last arg() call, so a percent sequence inside it is not
    // filled by a later argument. The priority is put into a literal of its own for the same
    // reason.
    const QString text =
        QStringLiteral("HighCheck(%1, burst mean %2 ms, paced late %3, paced worst %4 ms, %5")
            .arg(check.passed ? QStringLiteral("passed") : QStringLiteral("failed"), number(check.burstMeanMs))
            .arg(check.pacedLate)
            .arg(number(check.pacedWorstMs), check.build);
    return check.priority.isEmpty() ? text + QLatin1Char(')')
                                    : text + QStringLiteral(", %1 priority)").arg(check.priority);
}

std::optional<HighCheck> highCheckFromAnswer(const QVariant& answer) {
    if (answer.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap map = answer.toMap();
    const QVariant passed = map.value(QStringLiteral("passed"));
    const QVariant burst = map.value(QStringLiteral("burstMeanMs"));
    const QVariant late = map.value(QStringLiteral("pacedLate"));
    const QVariant worst = map.value(QStringLiteral("pacedWorstMs"));
    const QVariant build = map.value(QStringLiteral("build"));
    // All five required members are tested before one is used, so a caller gets a complete check
    // or nothing. The late count must be a whole number; the two times may be either kind.
    if (passed.typeId() != QMetaType::Bool || !isNumber(burst) || !isInteger(late) || !isNumber(worst) ||
        build.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    HighCheck check;
    check.passed = passed.toBool();
    check.burstMeanMs = isInteger(burst) ? static_cast<double>(burst.toLongLong()) : burst.toDouble();
    check.pacedLate = late.toLongLong();
    check.pacedWorstMs = isInteger(worst) ? static_cast<double>(worst.toLongLong()) : worst.toDouble();
    check.build = build.toString();
    const QVariant priority = map.value(QStringLiteral("priority"));
    // Unlike the five members above, an absent or mistyped priority does not refuse the check; the
    // field keeps its default.
    if (priority.typeId() == QMetaType::QString) {
        check.priority = highCheckPriorityOf(priority.toString().toStdString());
    }
    return check;
}

// Checks that compare equal must hash equal, so only members that take part in the comparison may
// be mixed in here.
size_t qHash(const HighCheck& check, size_t seed) {
    return qHashMulti(seed, check.passed, check.burstMeanMs, check.pacedLate, check.pacedWorstMs, check.build,
                      check.priority);
}

// A null messenger leaves channel_ empty, which ask() tests before each call.
NoiseSuppressionEngine::NoiseSuppressionEngine(const KavruMessenger* messenger) {
    if (messenger) {
        channel_ = std::make_unique<MethodChannel>(QStringLiteral("kavru_noise_suppression"), messenger);
    }
}

// Defined here because the header only forward-declares MethodChannel, and unique_ptr needs the
// complete type to delete it.
NoiseSuppressionEngine::~NoiseSuppressionEngine() = default;

QCoro::Task<QVariant> NoiseSuppressionEngine::ask(QString method, QVariant arguments) {
    if (!channel_) {
        co_return QVariant();
    }
    try {
        auto call = channel_->invokeMethod(std::move(method), std::move(arguments));
        // The await stays inside the try block, so an error that arrives with the result is caught
        // as well as one thrown while the call is started.
        co_return co_await std::move(call);
    } catch (...) {
        co_return QVariant();
    }
}

QCoro::Task<bool> NoiseSuppressionEngine::isAvailable() {
    auto call = ask(QStringLiteral("isAvailable"));
    const QVariant answer = co_await std::move(call);
    // The type is tested first because toBool() alone would also turn a text such as "error" into
    // true.
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

QCoro::Task<NoiseSuppressionOutcome> NoiseSuppressionEngine::setLevel(NoiseSuppressionLevel level) {
    auto call =
        ask(QStringLiteral("setLevel"), QVariantMap{{QStringLiteral("level"), noiseSuppressionLevelName(level)}});
    const QVariant answer = co_await std::move(call);
    // Only the two exact words count as success. Another word, another type and a failed call all
    // end in unavailable, so the caller cannot tell them apart.
    if (answer.typeId() == QMetaType::QString) {
        if (answer.toString() == QLatin1String("engaged")) {
            co_return NoiseSuppressionOutcome::engaged;
        }
        if (answer.toString() == QLatin1String("mediumInstead")) {
            co_return NoiseSuppressionOutcome::mediumInstead;
        }
    }
    co_return NoiseSuppressionOutcome::unavailable;
}

QCoro::Task<std::optional<NoiseSuppressionRunning>> NoiseSuppressionEngine::running() {
    auto call = ask(QStringLiteral("running"));
    const QVariant answer = co_await std::move(call);
    co_return NoiseSuppressionRunning::fromAnswer(answer);
}

QCoro::Task<bool> NoiseSuppressionEngine::prepareHigh(QByteArray weights) {
    auto call = ask(QStringLiteral("prepareHigh"), QVariantMap{{QStringLiteral("weights"), weights}});
    const QVariant answer = co_await std::move(call);
    // Success is the word "prepared", not a bool; an answer of true counts as not prepared.
    co_return answer.typeId() == QMetaType::QString&& answer.toString() == QLatin1String("prepared");
}

QCoro::Task<std::optional<QString>> NoiseSuppressionEngine::engineBuild() {
    auto call = ask(QStringLiteral("engineBuild"));
    const QVariant answer = co_await std::move(call);
    // Only a non-string answer gives nothing; an empty string is passed on as it is.
    if (answer.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    co_return answer.toString();
}

QCoro::Task<std::optional<HighCheck>> NoiseSuppressionEngine::checkHigh() {
    auto call = ask(QStringLiteral("checkHigh"));
    const QVariant answer = co_await std::move(call);
    co_return highCheckFromAnswer(answer);
}

}  // namespace kavru
