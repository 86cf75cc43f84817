// The moments every held global shortcut is let go, as the D-Bus signals
// deliver them.

#include "platform/global_input/release_signals.h"

#include <QMetaObject>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <functional>

namespace kavru::global_input {
namespace {

// Delivers a properties change of the login session.
void deliverSessionChange(QObject* target, const char* property, bool value) {
    const QString interface = QStringLiteral("org.freedesktop.login1.Session");
    const QVariantMap changed{{QString::fromLatin1(property), value}};
    const QStringList invalidated;
    // The method is looked up at run time by its name and argument types, so both have to match
    // its declaration. On an object of the calling thread it runs before invokeMethod returns.
    QMetaObject::invokeMethod(target, "onSessionProperties", Q_ARG(QString, interface), Q_ARG(QVariantMap, changed),
                              Q_ARG(QStringList, invalidated));
}

TEST(ReleaseSignals, ReleaseOnSleepLockInactiveSessionAndScreenSaver) {
    struct Case {
        const char* name;
        // Each row calls the receiving method directly by name, so no real sleep, lock or screen
        // saver has to happen.
        std::function<void(QObject*)> deliver;
        // The false rows matter as much as the true ones: sleep, session and screen saver changes
        // use one method for both directions, and only one direction may release.
        bool releases;
    };
    const Case cases[] = {
        {"going to sleep", [](QObject* o) { QMetaObject::invokeMethod(o, "onPrepareForSleep", Q_ARG(bool, true)); },
         true},
        {"waking up", [](QObject* o) { QMetaObject::invokeMethod(o, "onPrepareForSleep", Q_ARG(bool, false)); }, false},
        {"locked", [](QObject* o) { QMetaObject::invokeMethod(o, "onLock"); }, true},
        {"the session inactive", [](QObject* o) { deliverSessionChange(o, "Active", false); }, true},
        {"the session active", [](QObject* o) { deliverSessionChange(o, "Active", true); }, false},
        {"another property", [](QObject* o) { deliverSessionChange(o, "IdleHint", true); }, false},
        {"the screen saver starting",
         [](QObject* o) { QMetaObject::invokeMethod(o, "onScreenSaverActive", Q_ARG(bool, true)); }, true},
        {"the screen saver ending",
         [](QObject* o) { QMetaObject::invokeMethod(o, "onScreenSaverActive", Q_ARG(bool, false)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the object whose callback refers to it, so the reference stays valid
        // until that object is gone. A fresh pair per row keeps an earlier release from counting
        // for a later one.
        bool released = false;
        ReleaseSignals moments([&released] { released = true; });
        c.deliver(&moments);
        EXPECT_EQ(released, c.releases);
    }
}

}  // namespace
}  // namespace kavru::global_input
