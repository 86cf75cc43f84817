#pragma once

// A private D-Bus session bus for one test program: a `dbus-daemon` of its
// own, never the user's bus. Its configuration is ours: it starts no service
// of the machine on demand, only those a test adds with `addService`.
// Missing dbus-daemon fails the test program loudly instead of skipping.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

    // Lets the bus start `command` when a call names `service` and nobody
    // owns it; the bus reads the change before this returns.
    void addService(const QString& service, const QStringList& command) const;
    void removeService(const QString& service) const;

private:
    void reload() const;

    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

}  // namespace kavru::test
