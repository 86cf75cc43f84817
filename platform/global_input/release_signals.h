#pragma once

// The moments every held global shortcut must be let go: the computer about
// to sleep, the session locked or no longer the active one, the screen saver
// starting. Heard on D-Bus (login manager on the system bus, screen saver on
// the session bus); where a bus is missing that moment is simply not heard.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace kavru::global_input {

class ReleaseSignals final : public QObject {
    Q_OBJECT
public:
    explicit ReleaseSignals(std::function<void()> releaseAll);

private slots:
    void onPrepareForSleep(bool sleeping);
    void onLock();
    void onSessionProperties(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void onScreenSaverActive(bool active);

private:
    std::function<void()> releaseAll_;
};

}  // namespace kavru::global_input
