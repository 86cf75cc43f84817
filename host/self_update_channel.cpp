/*
 * Answers the self-update channel for a host in which no updater runs. Registration creates one
 * host object, which records the program's version, path and launch time and then installs a
 * handler that turns each call into a reply. The state reply is built from those recorded values
 * on each call; its other entries are constants.
 */
#include "host/self_update_channel.h"

#include "base/build_info/build_info.h"
#include "base/channels/channel_error.h"
#include "base/channels/method_channel.h"

#include <QCoreApplication>
#include <QDateTime>

#include <memory>

namespace kavru::host {

QVariantMap selfUpdateState(const RunningProgram& program) {
    // An empty version is sent as a null value. The path does not go through this helper, so an
    // empty path stays an empty string.
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
    return QVariantMap{
        {QStringLiteral("available"), false},
        {QStringLiteral("runningVersion"), orNull(program.version)},
        {QStringLiteral("runningBuild"), orNull(program.version)},
        {QStringLiteral("runningFrom"), program.path},
        {QStringLiteral("feed"), QVariant()},
        {QStringLiteral("notStarted"), QVariant()},
        {QStringLiteral("ready"), false},
        {QStringLiteral("version"), QVariant()},
        {QStringLiteral("lastCheck"), QVariant()},
        {QStringLiteral("checking"), false},
        {QStringLiteral("launchedAt"), program.launchedAtMs ? QVariant(*program.launchedAtMs) : QVariant()},
    };
}

QVariant handleSelfUpdateCall(const RunningProgram& program, const MethodCall& call) {
    if (call.method == QLatin1String("state")) return selfUpdateState(program);
    // No updater runs, so there is nothing to install or to put off.
    if (call.method == QLatin1String("install")) return false;
    if (call.method == QLatin1String("later")) return {};
    throw ChannelNotImplemented();
}

namespace {

struct SelfUpdateHost {
    explicit SelfUpdateHost(const KavruMessenger* messenger)
        : channel(QString::fromLatin1(kSelfUpdateChannel), messenger) {
        program.version = QString::fromLatin1(build::appVersion);
        program.path = QCoreApplication::applicationFilePath();
        program.launchedAtMs = double(QDateTime::currentMSecsSinceEpoch());
        // The handler keeps the address of this object, so the host must stay where it was built;
        // holding it by unique_ptr gives it a fixed address.
        channel.setMethodCallHandler([this](const MethodCall& call) { return handleSelfUpdateCall(program, call); });
    }

    MethodChannel channel;
    RunningProgram program;
};

}  // namespace

void registerSelfUpdateChannel(const Registrar& registrar) {
    if (!registrar.messenger) return;
    // Static, so the handler outlives this call; registering again builds a new host and then
    // destroys the previous one.
    static std::unique_ptr<SelfUpdateHost> host;
    host = std::make_unique<SelfUpdateHost>(registrar.messenger);
}

}  // namespace kavru::host
