#include "tests/support/notification_server/private_bus.h"

#include <stdexcept>

namespace kavru::test {

PrivateBus::PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")});
    daemon_.start(QIODevice::ReadOnly);
    if (!daemon_.waitForStarted(10000)) throw std::runtime_error("dbus-daemon did not start (is it installed?)");
    while (!daemon_.canReadLine()) {
        if (!daemon_.waitForReadyRead(10000)) throw std::runtime_error("dbus-daemon printed no address");
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) throw std::runtime_error("dbus-daemon printed an empty address");
}

PrivateBus::~PrivateBus() {
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect(const QString& name) const {
    QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
    if (!bus.isConnected()) throw std::runtime_error("could not connect to the private bus");
    return bus;
}

void PrivateBus::disconnect(const QString& name) {
    QDBusConnection::disconnectFromBus(name);
}

}  // namespace kavru::test
