/*
 * Subscribes to D-Bus signals in the constructor and turns each relevant one into a call of
 * releaseAll_. Sleep, lock and session changes come from the login manager on the system bus, the
 * screen saver from the session bus. The callback is called without a check, so it must not be
 * empty.
 */
#include "platform/global_input/release_signals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

namespace kavru::global_input {
namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// Our own session's object path; empty (every session) when it can't be found.
QString ownSessionPath(QDBusConnection& system) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(QCoreApplication::applicationPid());
    // Blocks the constructor for at most two seconds if the login manager does not answer.
    const QDBusReply<QDBusObjectPath> reply = system.call(call, QDBus::Block, 2000);
    return reply.isValid() ? reply.value().path() : QString();
}

}  // namespace

ReleaseSignals::ReleaseSignals(std::function<void()> releaseAll) : releaseAll_(std::move(releaseAll)) {
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // Slots are matched by their signature as text, so a renamed slot or changed parameter
        // fails only at run time.
        system.connect(kLogin, QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
        const QString session = ownSessionPath(system);
        // An empty path matches every object path, so without our own path another session's lock
        // releases too.
        system.connect(kLogin, session, kSessionInterface, QStringLiteral("Lock"), this, SLOT(onLock()));
        system.connect(kLogin, session, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), this,
                       SLOT(onSessionProperties(QString, QVariantMap, QStringList)));
    }
    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    if (sessionBus.isConnected()) {
        // With service and path left empty, the signal is accepted from whichever screen saver
        // sends it.
        sessionBus.connect(QString(), QString(), QStringLiteral("org.freedesktop.ScreenSaver"),
                           QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActive(bool)));
    }
}

void ReleaseSignals::onPrepareForSleep(bool sleeping) {
    // The signal also comes with false after waking, when there is nothing to release.
    if (sleeping) releaseAll_();
}

void ReleaseSignals::onLock() {
    releaseAll_();
}

void ReleaseSignals::onSessionProperties(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != kSessionInterface) return;
    const auto active = changed.find(QStringLiteral("Active"));
    // The map holds only properties that changed, so a missing "Active" says nothing about the
    // session.
    if (active != changed.end() && !active->toBool()) releaseAll_();
}

void ReleaseSignals::onScreenSaverActive(bool active) {
    if (active) releaseAll_();
}

}  // namespace kavru::global_input
