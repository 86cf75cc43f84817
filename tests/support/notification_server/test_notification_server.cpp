#include "tests/support/notification_server/test_notification_server.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <atomic>
#include <stdexcept>

namespace kavru::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kStarterPath = QStringLiteral("/org/kavru/test/NotificationStarter");
}  // namespace

void TestNotificationStarter::Start() {
    server_.takeName();
}

QStringList TestNotificationServer::defaultCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup"),
            QStringLiteral("inline-reply"), QStringLiteral("persistence")};
}

TestNotificationServer::TestNotificationServer(const PrivateBus& bus, QStringList capabilities, Start start)
    : privateBus_(bus), capabilities_(std::move(capabilities)), mode_(start) {
    this->start();
}

TestNotificationServer::~TestNotificationServer() {
    stop();
    if (mode_ == Start::onDemand) privateBus_.removeService(kService);
}

QDBusConnection TestNotificationServer::bus() const {
    return QDBusConnection(connectionName_);
}

void TestNotificationServer::start() {
    // A name no connection of this process has had: Qt drops a connection
    // it was told to close at its own pace, and a name used again meanwhile
    // (by a server on another private bus, or a restart) can meet it.
    static std::atomic<int> connections{0};
    connectionName_ = QStringLiteral("kavru-test-notification-server-%1").arg(++connections);
    QDBusConnection connection = privateBus_.connect(connectionName_);
    if (!connection.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots))
        throw std::runtime_error("the test notification server could not register its object");
    nextId_ = 1;
    open.clear();
    if (mode_ == Start::now) {
        takeName();
        return;
    }
    starter_ = std::make_unique<TestNotificationStarter>(*this);
    if (!connection.registerObject(kStarterPath, starter_.get(), QDBusConnection::ExportScriptableSlots))
        throw std::runtime_error("the test notification server could not register its starter");
    privateBus_.addService(kService, {QStringLiteral(KAVRU_TEST_NOTIFICATION_STARTER), connection.baseService()});
}

void TestNotificationServer::takeName() {
    if (!bus().registerService(kService))
        throw std::runtime_error("the test notification server could not take its name");
    if (mode_ == Start::onDemand) ++starts;
}

void TestNotificationServer::holdAnswers(bool hold) {
    holding_ = hold;
    if (hold) return;
    std::vector<QDBusMessage> answers = std::move(held_);
    held_.clear();
    for (const auto& reply : answers) bus().send(reply);
}

void TestNotificationServer::answer(const QVariant& value) {
    if (!holding_) return;
    setDelayedReply(true);
    held_.push_back(value.isValid() ? message().createReply(value) : message().createReply());
}

void TestNotificationServer::stop() {
    if (connectionName_.isEmpty()) return;
    QDBusConnection connection = bus();
    connection.unregisterService(kService);
    connection.unregisterObject(kPath);
    connection.unregisterObject(kStarterPath);
    PrivateBus::disconnect(connectionName_);
    connectionName_.clear();
}

void TestNotificationServer::restart() {
    stop();
    start();
}

QString TestNotificationServer::uniqueName() const {
    return bus().baseService();
}

std::vector<TestNotificationServer::Call> TestNotificationServer::notifies() const {
    std::vector<Call> out;
    for (const auto& call : calls)
        if (call.method == QLatin1String("Notify")) out.push_back(call);
    return out;
}

std::vector<TestNotificationServer::Call> TestNotificationServer::closes() const {
    std::vector<Call> out;
    for (const auto& call : calls)
        if (call.method == QLatin1String("CloseNotification")) out.push_back(call);
    return out;
}

uint TestNotificationServer::Notify(const QString& app_name, uint replaces_id, const QString&, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap& hints,
                                    int expire_timeout) {
    Call call;
    call.method = QStringLiteral("Notify");
    call.appName = app_name;
    call.replacesId = replaces_id;
    call.summary = summary;
    call.body = body;
    call.actions = actions;
    call.hints = hints;
    call.expireTimeout = expire_timeout;
    if (auto it = hints.find(QStringLiteral("image-data")); it != hints.end())
        call.imageSignature = qvariant_cast<QDBusArgument>(*it).currentSignature();
    if (refuseImages && !call.imageSignature.isEmpty()) {
        calls.push_back(call);
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("images are refused"));
        Q_EMIT called(call.method);
        return 0;
    }
    call.id = (replaces_id != 0 && open.count(replaces_id)) ? replaces_id : nextId_++;
    open[call.id] = call;
    calls.push_back(call);
    answer(QVariant::fromValue(call.id));
    Q_EMIT called(call.method);
    return call.id;
}

void TestNotificationServer::CloseNotification(uint id) {
    Call call;
    call.method = QStringLiteral("CloseNotification");
    call.id = id;
    calls.push_back(call);
    if (open.erase(id)) emitClosed(id, 3);
    answer(QVariant());
    Q_EMIT called(call.method);
}

QStringList TestNotificationServer::GetCapabilities() {
    Call call;
    call.method = QStringLiteral("GetCapabilities");
    calls.push_back(call);
    Q_EMIT called(call.method);
    return capabilities_;
}

QString TestNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
    Call call;
    call.method = QStringLiteral("GetServerInformation");
    calls.push_back(call);
    Q_EMIT called(call.method);
    vendor = QStringLiteral("Kavru tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("kavru-test-notification-server");
}

void TestNotificationServer::emitClosed(uint id, uint reason) {
    open.erase(id);
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    bus().send(signal);
}

void TestNotificationServer::emitAction(uint id, const QString& actionKey) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    bus().send(signal);
}

void TestNotificationServer::emitReplied(uint id, const QString& text) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationReplied"));
    signal << id << text;
    bus().send(signal);
}

}  // namespace kavru::test
