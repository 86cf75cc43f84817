// What the private bus runs to start our on-demand test notification server:
// it asks the server, named by its unique name, to take the notification
// service's name, and ends once the server has answered.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString address = qEnvironmentVariable("DBUS_STARTER_ADDRESS");
    if (args.size() != 2 || address.isEmpty()) return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("starter"));
    if (!bus.isConnected()) return 3;
    const QDBusMessage start =
        QDBusMessage::createMethodCall(args[1], QStringLiteral("/org/kavru/test/NotificationStarter"),
                                       QStringLiteral("org.kavru.test.NotificationStarter"), QStringLiteral("Start"));
    const QDBusMessage reply = bus.call(start, QDBus::Block, 20000);
    return reply.type() == QDBusMessage::ReplyMessage ? 0 : 1;
}
