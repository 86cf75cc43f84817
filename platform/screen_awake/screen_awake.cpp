/*
 * Holds at most one screen saver inhibition over D-Bus, without blocking the caller. hold() sends
 * the request and answered() stores the cookie that release() or the destructor later gives back.
 * Because a release can overtake the answer, wanted_ records the caller's latest wish and asking_
 * marks a request in flight.
 */
#include "platform/screen_awake/screen_awake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace kavru {

namespace {

QDBusMessage screenSaverCall(const char* method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), QString::fromLatin1(method));
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QString applicationName, QObject* parent)
    : QObject(parent), applicationName_(std::move(applicationName)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    if (cookie_) uninhibit(*cookie_);
}

void ScreenSaverInhibitor::hold(const QString& reason) {
    wanted_ = true;
    // With hold, release, hold before the first answer, this return keeps it to one request: its
    // cookie is then kept, along with the first call's reason.
    if (cookie_ || asking_) return;
    asking_ = true;
    QDBusMessage call = screenSaverCall("Inhibit");
    call << applicationName_ << reason;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        answered(reply.isError() ? std::nullopt : std::optional<uint>(reply.value()));
    });
}

void ScreenSaverInhibitor::release() {
    wanted_ = false;
    if (cookie_) {
        uninhibit(*cookie_);
        cookie_.reset();
    }
}

void ScreenSaverInhibitor::answered(std::optional<uint> cookie) {
    asking_ = false;
    // After a failed request neither flag blocks a new one, so the next hold() asks again.
    if (!cookie) return;
    // Released while the answer was on its way.
    if (!wanted_) {
        uninhibit(*cookie);
        return;
    }
    cookie_ = cookie;
}

void ScreenSaverInhibitor::uninhibit(uint cookie) {
    QDBusMessage call = screenSaverCall("UnInhibit");
    call << cookie;
    QDBusConnection::sessionBus().asyncCall(call, 5000);
}

}  // namespace kavru
