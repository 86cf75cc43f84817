#include "tests/support/notification_server/private_bus.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <atomic>
#include <stdexcept>

namespace kavru::test {

namespace {

// A session bus that starts only the services of its own directory.
QByteArray configFor(const QString& servicesDir) {
    QByteArray config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>@SERVICES@</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    config.replace("@SERVICES@", servicesDir.toHtmlEscaped().toUtf8());
    return config;
}

// One Exec argument as the bus's service files quote it.
QString quotedArgument(QString argument) {
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + argument + QLatin1Char('"');
}

}  // namespace

PrivateBus::PrivateBus() {
    if (!dir_.isValid()) throw std::runtime_error("no folder for the private bus");
    QDir().mkpath(dir_.filePath(QStringLiteral("services")));
    QFile config(dir_.filePath(QStringLiteral("session.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(configFor(dir_.filePath(QStringLiteral("services")))) < 0)
        throw std::runtime_error("the private bus configuration could not be written");
    config.close();
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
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

void PrivateBus::addService(const QString& service, const QStringList& command) const {
    QStringList exec;
    for (const QString& argument : command) exec << quotedArgument(argument);
    QFile file(dir_.filePath(QStringLiteral("services/%1.service").arg(service)));
    const QString text =
        QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(service, exec.join(QLatin1Char(' ')));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("the service file could not be written");
    file.close();
    reload();
}

void PrivateBus::removeService(const QString& service) const {
    QFile::remove(dir_.filePath(QStringLiteral("services/%1.service").arg(service)));
    reload();
}

void PrivateBus::reload() const {
    static std::atomic<int> reloads{0};
    const QString name = QStringLiteral("kavru-test-bus-reload-%1").arg(++reloads);
    QDBusMessage reply;
    {
        QDBusConnection bus = connect(name);
        reply = bus.call(QDBusMessage::createMethodCall(
                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")),
                         QDBus::Block, 10000);
    }
    disconnect(name);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error("the private bus did not reload: " + reply.errorMessage().toStdString());
}

}  // namespace kavru::test
