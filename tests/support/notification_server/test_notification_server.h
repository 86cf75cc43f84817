#pragma once

// Our own freedesktop notification server for tests, on a private bus.
// It exports org.freedesktop.Notifications with the interface's exact
// signatures (Notify "susssasa{sv}i" → "u", CloseNotification "u",
// GetCapabilities, GetServerInformation), answers with chosen capabilities,
// logs every call, emits NotificationClosed / ActionInvoked /
// NotificationReplied on demand, and can be restarted under a new unique
// name (its ids then start again from 1).

#include "tests/support/notification_server/private_bus.h"

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <vector>

namespace kavru::test {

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

    static QStringList defaultCapabilities();

    explicit TestNotificationServer(const PrivateBus& bus, QStringList capabilities = defaultCapabilities());
    ~TestNotificationServer() override;

    void restart();
    void stop();
    QString uniqueName() const;
    void setCapabilities(QStringList capabilities) { capabilities_ = std::move(capabilities); }

    // A Notify carrying "image-data" is refused with an error.
    bool refuseImages = false;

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
    void start();
    QDBusConnection bus() const;

    const PrivateBus& privateBus_;
    QStringList capabilities_;
    QString connectionName_;
    uint nextId_ = 1;
};

}  // namespace kavru::test
