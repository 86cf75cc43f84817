#pragma once

// Our own freedesktop notification server for tests, on a private bus.
// It exports org.freedesktop.Notifications with the interface's exact
// signatures (Notify "susssasa{sv}i" → "u", CloseNotification "u",
// GetCapabilities, GetServerInformation), answers with chosen capabilities,
// logs every call, emits NotificationClosed / ActionInvoked /
// NotificationReplied on demand, can hold its answers back until told, and
// can be restarted under a new unique name (its ids then start again from 1).
//
// Started `onDemand`, it takes the name only when the bus starts it: the bus
// gets a service file whose command (our starter program) asks this server
// to take the name, as a desktop's server started by the bus would.

#include "tests/support/notification_server/private_bus.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <vector>

namespace kavru::test {

class TestNotificationServer;

// What the bus's starter program calls to have the on-demand server take
// its name.
class TestNotificationStarter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kavru.test.NotificationStarter")
public:
    explicit TestNotificationStarter(TestNotificationServer& server) : server_(server) {}

public Q_SLOTS:
    Q_SCRIPTABLE void Start();

private:
    TestNotificationServer& server_;
};

class TestNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString method;
        uint id = 0;  // the id answered (Notify) or named (CloseNotification)
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        QString imageSignature;  // of the "image-data" hint; empty without one
    };

    enum class Start { now, onDemand };

    static QStringList defaultCapabilities();

    explicit TestNotificationServer(const PrivateBus& bus, QStringList capabilities = defaultCapabilities(),
                                    Start start = Start::now);
    ~TestNotificationServer() override;

    void restart();
    void stop();
    QString uniqueName() const;
    void setCapabilities(QStringList capabilities) { capabilities_ = std::move(capabilities); }

    // A Notify carrying "image-data" is refused with an error.
    bool refuseImages = false;
    // While held, calls are served (logged, drawn, closed) but not answered;
    // letting go answers them in the order they came.
    void holdAnswers(bool hold);
    // How often the bus has started this server.
    int starts = 0;

    std::vector<Call> calls;
    std::vector<Call> notifies() const;
    std::vector<Call> closes() const;
    // What is open now, by server id.
    std::map<uint, Call> open;

    void emitClosed(uint id, uint reason);
    void emitAction(uint id, const QString& actionKey);
    void emitReplied(uint id, const QString& text);

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints,
                             int expire_timeout);
    Q_SCRIPTABLE void CloseNotification(uint id);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);

Q_SIGNALS:
    void called(const QString& method);

private:
    friend class TestNotificationStarter;
    void start();
    void takeName();
    void answer(const QVariant& value);
    QDBusConnection bus() const;

    const PrivateBus& privateBus_;
    QStringList capabilities_;
    QString connectionName_;
    uint nextId_ = 1;
    Start mode_ = Start::now;
    std::unique_ptr<TestNotificationStarter> starter_;
    bool holding_ = false;
    std::vector<QDBusMessage> held_;
};

}  // namespace kavru::test
