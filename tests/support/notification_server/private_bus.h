#pragma once

// A private D-Bus session bus for one test program: a `dbus-daemon
// --session` of its own, never the user's bus. Missing dbus-daemon fails
// the test program loudly instead of skipping.

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace kavru::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return address_; }
    // A new connection to the bus under a name of its own.
    QDBusConnection connect(const QString& name) const;
    static void disconnect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
};

}  // namespace kavru::test
