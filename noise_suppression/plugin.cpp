/*
 * Answers the host's method calls by passing them to the noise suppression processor and packing
 * the results into QVariants. A call enters handle(), which compares its method name with the
 * known ones in turn. Preparing the high model and checking it run on other threads, so those two
 * branches suspend; after the wait they ask a lifetime guard whether the plugin still exists.
 * Arguments are type-checked before they reach the processor, and a bad one gets an ordinary
 * refusing answer.
 */
#include "noise_suppression/plugin.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace kavru::ns {

namespace {

// The index is the level number the processor uses, so the order matters: levelFromName() searches
// the table and running() indexes it.
const char* const kLevelNames[] = {"off", "medium", "high"};

int levelFromName(const QVariant& value) {
    // toString() would also convert numbers, so anything but a real string is turned away first,
    // an absent key included.
    if (value.typeId() != QMetaType::QString) {
        return -1;
    }
    const QString name = value.toString();
    for (int level = 0; level < 3; ++level) {
        if (name == QLatin1String(kLevelNames[level])) {
            return level;
        }
    }
    return -1;
}

int faultFromName(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) {
        return -1;
    }
    const QString name = value.toString();
    return name == QLatin1String("slowFrame") ? 0 : name == QLatin1String("badSample") ? 1 : -1;
}

// The value of `key` in a non-empty map argument, or an invalid QVariant.
QVariant argument(const QVariant& arguments, const char* key) {
    if (arguments.typeId() != QMetaType::QVariantMap) {
        return {};
    }
    return arguments.toMap().value(QString::fromLatin1(key));
}

bool isNumber(const QVariant& v) {
    const int type = v.typeId();
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double;
}

qint64 count(uint64_t value) {
    // A plain cast of a value above INT64_MAX would come out negative, so such counts stop at
    // INT64_MAX.
    return static_cast<qint64>(value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : value);
}

}  // namespace

KavruNoiseSuppressionPlugin::KavruNoiseSuppressionPlugin(const KavruMessenger* messenger,
                                                         NoiseSuppressionProcessor& processor, bool faultInjection)
    : processor_(processor), faultInjection_(faultInjection), channel_("kavru_noise_suppression", messenger) {
    channel_.setAsyncMethodCallHandler([this](MethodCall call) { return handle(std::move(call)); });
}

void KavruNoiseSuppressionPlugin::registerWith(const KavruMessenger* messenger) {
    if (!messenger) {
        return;
    }
    // The first non-null messenger wins: later calls change nothing, and the environment variable
    // is read just that once. The object is never deleted, so its handler stays valid while the
    // process runs.
    static KavruNoiseSuppressionPlugin* const plugin = new KavruNoiseSuppressionPlugin(
        messenger, KavruNsProcessor::shared(), qEnvironmentVariable("KAVRU_DEV_MODE") == QLatin1String("1"));
    (void)plugin;
}

QCoro::Task<QVariant> KavruNoiseSuppressionPlugin::handle(MethodCall call) {
    const QString& method = call.method;
    if (method == QLatin1String("isAvailable")) {
        co_return processor_.available();
    }
    if (method == QLatin1String("isAttached")) {
        co_return processor_.attached();
    }
    if (method == QLatin1String("setLevel")) {
        co_return setLevel(call.arguments);
    }
    if (method == QLatin1String("running")) {
        co_return running();
    }
    if (method == QLatin1String("prepareHigh")) {
        auto task = prepareHigh(call.arguments);
        co_return co_await std::move(task);
    }
    if (method == QLatin1String("engineBuild")) {
        const std::optional<std::string> build = processor_.engineBuild();
        co_return build ? QVariant(QString::fromStdString(*build)) : QVariant();
    }
    if (method == QLatin1String("checkHigh")) {
        auto task = checkHigh();
        co_return co_await std::move(task);
    }
    if (method == QLatin1String("injectHighFault")) {
        const int kind = faultFromName(argument(call.arguments, "kind"));
        co_return faultInjection_&& kind >= 0 && processor_.injectHighFault(kind);
    }
    if (method == QLatin1String("clearHighFault")) {
        co_return processor_.clearHighFault();
    }
    if (method == QLatin1String("frames")) {
        co_return QVariantMap{{"medium", count(processor_.framesFilteredAtLevel(1))},
                              {"high", count(processor_.framesFilteredAtLevel(2))},
                              {"skipped", count(processor_.framesSkipped())}};
    }
    if (method == QLatin1String("gain")) {
        co_return QVariantMap{{"db", processor_.gainDb()}, {"framesLimited", count(processor_.framesLimited())}};
    }
    if (method == QLatin1String("setGain")) {
        const QVariant db = argument(call.arguments, "db");
        co_return isNumber(db) && processor_.setGainDb(db.toDouble());
    }
    throw ChannelNotImplemented();
}

QVariant KavruNoiseSuppressionPlugin::setLevel(const QVariant& arguments) {
    const int level = levelFromName(argument(arguments, "level"));
    if (level < 0) {
        return QStringLiteral("unavailable");
    }
    const int requested = processor_.setLevel(level);
    if (requested < 0) {
        return QStringLiteral("unavailable");
    }
    // The processor returns the level it settled on: 2 asked and 1 returned gives "mediumInstead",
    // while 1 for 1 gives "engaged".
    return level == 2 && requested == 1 ? QStringLiteral("mediumInstead") : QStringLiteral("engaged");
}

QVariant KavruNoiseSuppressionPlugin::running() {
    const int level = processor_.runningLevel();
    // The processor reports -1 while the engine is not loaded; the check also keeps the index
    // inside the three names.
    if (level < 0 || level > 2) {
        return {};
    }
    return QVariantMap{{"level", QString::fromLatin1(kLevelNames[level])},
                       {"drops", QVariantMap{{"late", count(processor_.dropsOfKind(0))},
                                             {"badSamples", count(processor_.dropsOfKind(1))}}}};
}

QCoro::Task<QVariant> KavruNoiseSuppressionPlugin::prepareHigh(QVariant arguments) {
    const QVariant weights = argument(arguments, "weights");
    if (weights.typeId() != QMetaType::QByteArray) {
        co_return QStringLiteral("refused");
    }
    const QByteArray bytes = weights.toByteArray();
    // The worker shares ownership of this copy, so the bytes last until it has finished, even if
    // the coroutine is gone by then.
    auto buffer = std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
    NoiseSuppressionProcessor* processor = &processor_;
    QFuture<bool> work = QtConcurrent::run([processor, buffer] { return processor->prepareHighWithWeights(*buffer); });
    // Taken before suspending, so that a plugin destroyed during the wait is noticed; from then on
    // no member may be used.
    const auto guard = lifetime_.guard();
    const bool prepared = co_await work;
    if (!guard.alive()) {
        co_return QVariant();
    }
    co_return prepared ? QStringLiteral("prepared") : QStringLiteral("refused");
}

QCoro::Task<QVariant> KavruNoiseSuppressionPlugin::checkHigh() {
    // std::function needs a copyable callable and QPromise can only be moved, hence the shared
    // pointer. It also keeps the promise alive for the checking thread.
    auto promise = std::make_shared<QPromise<std::optional<HighCheckAnswer>>>();
    QFuture<std::optional<HighCheckAnswer>> answer = promise->future();
    promise->start();
    processor_.checkHighWithCompletion([promise](std::optional<HighCheckAnswer> result) {
        // An empty answer is added as a result too, so the waiting side gets a value. finish()
        // comes last because a finished promise takes no more results.
        promise->addResult(std::move(result));
        promise->finish();
    });
    const auto guard = lifetime_.guard();
    const std::optional<HighCheckAnswer> result = co_await answer;
    if (!guard.alive() || !result) {
        co_return QVariant();
    }
    // The cast on pacedLate matters where int64_t is long: QVariant's constructors would be
    // ambiguous without it.
    co_return QVariantMap{{"passed", result->passed},
                          {"burstMeanMs", result->burstMeanMs},
                          {"pacedLate", static_cast<qint64>(result->pacedLate)},
                          {"pacedWorstMs", result->pacedWorstMs},
                          {"build", QString::fromUtf8(result->build.c_str())},
                          {"priority", QString::fromStdString(result->priority)}};
}

}  // namespace kavru::ns
