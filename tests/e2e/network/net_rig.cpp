/*
 * Runs the client's network code against a real service process. The fixture starts DevService,
 * which learns its port from the first output line, and Control then calls the service's test
 * endpoints there. ClientRig joins the client's API objects to a transport that logs each request,
 * and makeWs() records WebSocket traffic in the same way, so tests can check what was sent.
 * signUp() and signIn() run through a rig and save the tokens in its storage. Waiting spins the Qt
 * event loop, which lets replies and signals arrive on the test's own thread.
 */
#include "net_rig.h"

#include "base/bytes/encoding.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>

namespace kavru::nete2e {

// Checks done() before the deadline, so a condition that already holds succeeds even with a cap of
// 0, and one that comes true in the last round still counts.
bool waitUntil(const std::function<bool()>& done, int capMs) {
    QDeadlineTimer deadline(capMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Rounds are kept short so that done() is asked again soon, even when it depends on
        // something that raises no Qt event.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// ---------------------------------------------------------------- service

DevService::DevService(QStringList storageArgs) : storageArgs_(std::move(storageArgs)) {
    launch();
}

// Starts the process and waits until it reports its port. Failures are recorded with ADD_FAILURE,
// which does not end the test, so callers also need the return value or the port.
bool DevService::launch() {
    process_.setProgram(QStringLiteral(KAVRU_DEVSERVICE_BIN));
    // After a first launch port_ holds the port then in use, so a restart asks for the same one
    // and clients keep a valid base address. The storage arguments are also repeated, which points
    // the new process at the same storage.
    process_.setArguments(QStringList{QStringLiteral("--port"), QString::number(port_)} + storageArgs_ +
                          QStringList{QStringLiteral("--test-control")});
    // KAVRU_DEVSERVICE_LOG names a file for the service's log while a test is looked into.
    const QString log = qEnvironmentVariable("KAVRU_DEVSERVICE_LOG");
    // Append keeps the log of the earlier process when a test restarts the service.
    process_.setStandardErrorFile(log.isEmpty() ? QProcess::nullDevice() : log, QIODevice::Append);
    process_.start();
    if (!process_.waitForStarted(5000)) {
        ADD_FAILURE() << "kavru-devservice did not start";
        return false;
    }
    QByteArray first;
    waitUntil(
        [&] {
            // Output can arrive in pieces, so it is gathered until a line break shows up. An
            // exited process ends the wait early instead of using up the whole minute.
            first += process_.readAllStandardOutput();
            return first.contains('\n') || process_.state() == QProcess::NotRunning;
        },
        // The service starts its media room first: slow on a loaded machine.
        60000);
    const QByteArray prefix = "kavru-devservice listening on 127.0.0.1:";
    // Also catches a timeout and an early exit, since the gathered text then lacks the expected
    // start.
    if (!first.startsWith(prefix)) {
        ADD_FAILURE() << "unexpected first line of kavru-devservice: " << first.toStdString();
        return false;
    }
    // A line ending in ":43125" gives port 43125. Text that is not a number gives 0, which SetUp()
    // refuses.
    port_ = static_cast<quint16>(first.mid(prefix.size()).trimmed().toUInt());
    return true;
}

// Kills without a request to shut down, so the service cannot save anything on the way out and a
// restart finds only what was already stored.
void DevService::killHard() {
    process_.kill();
    process_.waitForFinished(5000);
}

// Also works after the process has ended by itself; it is then simply launched again.
bool DevService::restart() {
    if (process_.state() != QProcess::NotRunning) killHard();
    return launch();
}

DevService::~DevService() {
    if (process_.state() != QProcess::NotRunning) {
        // Asks for an orderly exit first and kills only after 5 s without one, so the destructor
        // waits about 7 s at most.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
}

// ---------------------------------------------------------------- control

ControlAnswer Control::send(const QByteArray& method, const std::string& path, const QByteArray& body) {
    QNetworkRequest request(QUrl(base_ + QString::fromStdString(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam_.sendCustomRequest(request, method, body);
    waitUntil([reply] { return reply->isFinished(); }, 10000);
    ControlAnswer out;
    // Without an HTTP answer, as on a refused connection, the attribute is missing and the status
    // becomes 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray raw = reply->readAll();
    if (!raw.isEmpty()) {
        // Parses without exceptions. A body that is not JSON is turned into null, so a test sees
        // the status instead of a parse error.
        out.body = Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
        if (out.body.is_discarded()) {
            out.body = nullptr;
        }
    }
    // Deletion is left to the event loop, because events for the reply may still be queued.
    reply->deleteLater();
    return out;
}

ControlAnswer Control::get(const std::string& path) {
    return send("GET", path, {});
}

ControlAnswer Control::post(const std::string& path, const Json& body) {
    return send("POST", path, QByteArray::fromStdString(body.dump()));
}

// ---------------------------------------------------------------- recording

RecordingTransport::RecordingTransport(std::shared_ptr<std::vector<Exchange>> log)
    : log_(std::move(log)), inner_(15000) {}

QCoro::Task<HttpResponse> RecordingTransport::send(const HttpRequest& request, const QUrl& url) {
    Exchange e;
    e.method = request.method;
    e.path = request.path;
    e.json = request.json;
    for (const auto& h : request.headers) {
        // Header names are case-insensitive, so they are stored in lower case and tests must look
        // them up that way. If a name occurs twice, the last value stays.
        e.headers[h.name.toLower()] = h.value;
    }
    // The coroutine's own reference keeps the log alive while it is suspended, even if the
    // transport is gone by then.
    auto log = log_;
    // Remembers a position instead of a pointer: other requests may be appended during the wait
    // and move the vector's storage. Two requests at 0 and 1 can finish in either order and still
    // get their own status.
    const std::size_t index = log->size();
    // Logged before sending, so a request that fails or never finishes is in the log too, only
    // without a status filled in.
    log->push_back(e);
    auto sending = inner_.send(request, url);
    HttpResponse response = co_await std::move(sending);
    (*log)[index].status = response.status;
    co_return response;
}

// Wraps a real channel and passes its signals on as its own, so whoever holds the wrapper hears
// what the inner channel reports. Only outgoing text is recorded.
RecordingChannel::RecordingChannel(std::shared_ptr<WsChannel> inner, std::shared_ptr<std::vector<QString>> sent)
    : inner_(std::move(inner)), sent_(std::move(sent)) {
    WsChannel* in = inner_.get();
    connect(in, &WsChannel::upgraded, this, &WsChannel::upgraded);
    connect(in, &WsChannel::upgradeFailed, this, &WsChannel::upgradeFailed);
    connect(in, &WsChannel::textReceived, this, &WsChannel::textReceived);
    connect(in, &WsChannel::heard, this, &WsChannel::heard);
    connect(in, &WsChannel::closed, this, &WsChannel::closed);
}

void RecordingChannel::sendText(const QString& text) {
    // Recorded before it is handed on, so the list shows what the client tried to send, whether or
    // not it was delivered.
    sent_->push_back(text);
    inner_->sendText(text);
}

// ---------------------------------------------------------------- keys

namespace {

// The type byte comes on top of n: randomBytes(32, 1) returns 33 bytes, the first of them 1.
Bytes randomBytes(std::size_t n, std::optional<uint8_t> typeByte = std::nullopt) {
    Bytes out;
    out.reserve(n + 1);
    if (typeByte) {
        out.push_back(*typeByte);
    }
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<uint8_t>(QRandomGenerator::global()->bounded(256)));
    }
    return out;
}

}  // namespace

// The keys have only the outer form, two of 33 bytes with their type byte and a 64-byte random
// signature. No private key belongs to them, so they cannot be used for real encryption or
// signing.
IdentityKey fakeIdentity() {
    return IdentityKey{randomBytes(32, 2), randomBytes(32, 1), randomBytes(64)};
}

// Both prekeys share the id. The classic key is 33 bytes long and the post-quantum one 1185, type
// byte included.
WeeklyPrekeys fakeWeekly(uint32_t id) {
    WeeklyPrekeys w;
    w.classic = Prekey{id, randomBytes(32, 1), randomBytes(64)};
    w.postQuantum = Prekey{id, randomBytes(1184, 16), randomBytes(64)};
    return w;
}

// ---------------------------------------------------------------- client

ClientRig::ClientRig(const QString& baseUrl)
    : base(baseUrl),
      storage(keychain, [baseUrl] { return baseUrl; }),
      tokens(std::make_shared<TokenStorageTokens>(storage)),
      auth(nullptr),
      users(nullptr),
      keys(nullptr, nullptr),
      friends(nullptr),
      conversations(nullptr),
      suspension(nullptr),
      appUpdate(nullptr) {
    // Keeps each refusal code in order, so a test can check how often a refresh was denied and
    // why. The co_return makes the lambda a coroutine, as the handler's type requires.
    sessionSignals.setRefreshDeniedHandler([this](std::optional<QString> code) -> QCoro::Task<> {
        denied.push_back(code);
        co_return;
    });
    // Wired as ApiClientModule::httpClient wires it, with the test's base
    // address, a fixed language and the recording transport.
    ApiClientHooks hooks;
    // The hooks and the handler above capture this, so the rig must stay at one address for as
    // long as its HTTP client is in use.
    hooks.language = [] { return QStringLiteral("tr"); };
    hooks.onTooOld = [this](const AppUpdate& update) { updates.tooOld(update); };
    hooks.onSuspended = [this](const AccountSuspension& s) { suspensions.suspend(s); };
    http = buildApiHttpClient(
        tokens, [this](std::optional<QString> code) { return sessionSignals.dispatchRefreshDenied(std::move(code)); },
        std::move(hooks), QUrl(baseUrl), std::make_unique<RecordingTransport>(log));
    api = std::make_shared<ApiClient>(http);
    // The API members start out empty because they need the HTTP client, which in turn needs the
    // hooks built in this body. They get their working versions here.
    auth = AuthApi(api);
    users = UserApi(api);
    devices.emplace(api, tokens, nullptr, Clock::system());
    keys = KeyApi(api, tokens);
    friends = FriendApi(api);
    conversations = ConversationApi(api);
    suspension = AccountSuspensionApi(api);
    appUpdate = AppUpdateApi(api);
}

ClientRig::~ClientRig() = default;

// Builds a manager with the rig's tokens and address, whose channels all record into the rig's
// lists. The caller owns the manager and supplies the clock.
std::unique_ptr<WsManager> ClientRig::makeWs(Clock& clock) {
    WsManager::Options o;
    o.tokens = tokens;
    o.baseUrl = QUrl(base);
    // The shortest jittered wait: a reconnect follows a close within ~0.6 s.
    o.random = [] { return 0.999; };
    // The opener holds the shared lists themselves and not the rig, so they stay valid for as long
    // as the manager may open channels.
    auto sent = wsSent;
    auto urls = wsUrls;
    auto headers = wsHeaders;
    o.opener = [sent, urls, headers](const QUrl& url, const std::vector<HttpHeader>& h) -> std::shared_ptr<WsChannel> {
        // Runs for each attempt, before the channel is opened, so the list counts failed
        // connections too. An address and its headers share the same index.
        urls->push_back(url);
        headers->push_back(h);
        return std::make_shared<RecordingChannel>(TcpWsChannel::open(url, h), sent);
    };
    return std::make_unique<WsManager>(clock, std::move(o));
}

// Finds logged requests by exact path; an empty method matches all methods. The results are
// copies, so a status that arrives later does not show up in them.
std::vector<Exchange> ClientRig::sentTo(const QString& path, const QByteArray& method) const {
    std::vector<Exchange> out;
    for (const auto& e : *log) {
        if (e.path == path && (method.isEmpty() || e.method == method)) {
            out.push_back(e);
        }
    }
    return out;
}

// The listeners write into this object, so it has to stay at its address while the subscriptions
// are active.
WsWatch::WsWatch(WsManager& ws) {
    subs.push_back(ws.stateChanges().listen([this](WsConnectionState s) { states.push_back(s); }));
    subs.push_back(ws.events().listen([this](const WsEvent& e) { events.push_back(e); }));
    subs.push_back(ws.refusedAsTooOld().listen([this](const WsSignal&) { ++tooOld; }));
    subs.push_back(ws.closedAsSuspended().listen([this](const WsSignal&) { ++suspended; }));
}

std::vector<WsEvent> WsWatch::ofType(const QString& type) const {
    std::vector<WsEvent> out;
    for (const auto& e : events) {
        if (e.type == type) {
            out.push_back(e);
        }
    }
    return out;
}

// Counts arrivals in the connected state and not whether it is connected now: one connect followed
// by one reconnect gives 2.
int WsWatch::connectedCount() const {
    return int(std::count(states.begin(), states.end(), WsConnectionState::connected));
}

// Reads a string field without throwing. A payload that is not an object, a missing key and a
// value of another type all give an empty string, so a test cannot tell them apart here.
QString str(const Json& payload, const char* key) {
    if (!payload.is_object()) {
        return {};
    }
    auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// ---------------------------------------------------------------- fixture

void NetE2E::SetUp() {
    service = std::make_unique<DevService>(serviceStorage());
    // Ends SetUp() before a Control is made for a service that has no port.
    ASSERT_NE(service->port(), 0);
    control = std::make_unique<Control>(service->base());
}

void NetE2E::TearDown() {
    // Released in the reverse order of SetUp(), so the control client is gone before the service
    // it talks to stops.
    control.reset();
    service.reset();
}

// Goes through the real registration: it registers, reads the emailed code from a test endpoint,
// verifies with made-up keys and saves the tokens in the rig, which is then signed in as this
// account.
Account NetE2E::signUp(ClientRig& rig, const QString& stem) {
    static std::atomic<int> counter{0};
    Account a;
    // The counter is shared by all stems and keeps names unique within the test process: "ada" and
    // then "bob" may become "ada_1" and "bob_2".
    a.username = QStringLiteral("%1_%2").arg(stem).arg(++counter);
    a.email = a.username + QStringLiteral("@example.test");
    a.password = QStringLiteral("correct horse battery");
    const RegisterResult reg = runTask(rig.auth.registerAccount(a.email, a.username, a.password));
    EXPECT_GT(reg.expiresInSeconds, 0);
    const ControlAnswer code = control->get("/_test/email-code?email=" + a.email.toStdString());
    EXPECT_EQ(code.status, 200);
    // A missing code gives an empty string, which the length check below reports.
    const QString digits = QString::fromStdString(code.body.value("code", std::string()));
    EXPECT_EQ(digits.size(), 6);
    const AuthAdmitResult admitted = runTask(rig.auth.verify(a.email, digits, fakeIdentity(), fakeWeekly(1)));
    a.userId = admitted.userId;
    a.deviceId = admitted.deviceId;
    a.access = admitted.accessToken;
    a.refresh = admitted.refreshToken;
    runTask(rig.storage.saveTokens(a.access, a.refresh, a.userId, int64_t(a.deviceId)));
    return a;
}

// Logs an existing account in on another rig with newly made keys. The returned copy keeps the
// name, password and user id but carries this login's device id and tokens; the account passed in
// stays as it was.
Account NetE2E::signIn(ClientRig& rig, const Account& account) {
    Account b = account;
    const AuthAdmitResult admitted =
        runTask(rig.auth.login(account.email, account.password, fakeIdentity(), fakeWeekly(1)));
    b.deviceId = admitted.deviceId;
    b.access = admitted.accessToken;
    b.refresh = admitted.refreshToken;
    runTask(rig.storage.saveTokens(b.access, b.refresh, b.userId, int64_t(b.deviceId)));
    return b;
}

// Lists what the service still holds for one device, in the order it reports. A device that is not
// listed gives an empty list, the same as one with nothing waiting.
std::vector<std::string> NetE2E::pendingOf(const QString& userId, uint32_t deviceId) {
    std::vector<std::string> out;
    const ControlAnswer stored = control->get("/_test/users/" + userId.toStdString() + "/stored");
    EXPECT_EQ(stored.status, 200);
    for (const auto& d : stored.body.value("devices", Json::array())) {
        if (d.value("device_id", int64_t(0)) != int64_t(deviceId)) {
            continue;
        }
        for (const auto& p : d.value("pending", Json::array())) {
            // An entry whose message_id is a string is shown by that id, and one where it is null
            // or absent by its type. An entry with id "m1" gives "m1".
            out.push_back(p.value("message_id", Json(nullptr)).is_string() ? p["message_id"].get<std::string>()
                                                                           : p.value("type", std::string()));
        }
    }
    return out;
}

// Asks the service anew on each call, so it can be polled with waitUntil(). A device that is not
// listed counts as not connected.
bool NetE2E::deviceConnected(const QString& userId, uint32_t deviceId) {
    const ControlAnswer stored = control->get("/_test/users/" + userId.toStdString() + "/stored");
    for (const auto& d : stored.body.value("devices", Json::array())) {
        if (d.value("device_id", int64_t(0)) == int64_t(deviceId)) {
            return d.value("connected", false);
        }
    }
    return false;
}

}  // namespace kavru::nete2e
