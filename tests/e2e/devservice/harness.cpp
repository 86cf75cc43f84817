/*
 * Starts the service as a child process, learns its port from the first line it prints, and then
 * drives it over HTTP and WebSocket from a single thread. Network waits run a nested Qt event
 * loop, so replies and socket frames keep arriving while a test appears to block. HTTP requests
 * end in collect, which turns a reply into a plain result. Socket handlers put incoming frames in
 * a queue that waitFor and drain later take from, so a WsClient must be opened before it sends or
 * pings. The account helpers build random key material and carry ids and tokens from one request
 * to the next.
 */
#include "harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QUrlQuery>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>
#include <sodium.h>

#include "base/bytes/encoding.h"

#include <atomic>
#include <cstring>

namespace kavru::devtest {

namespace {

// Runs the event loop until `done` holds or `timeoutMs` passes.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    // A condition that already holds returns here without running the event loop, so no pending
    // network event is handled in that case.
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QTimer cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(2);
    cap.start(timeoutMs);
    loop.exec();
    // The answer comes from a fresh call, not from which timer fired, so a condition met right at
    // the cap still counts. A predicate with side effects must therefore tolerate one more call
    // after it has returned true.
    return done();
}

// Waits for the reply and reads status, headers, bytes and (when it is JSON) the body.
HttpResult collect(QNetworkReply* reply, int timeoutMs) {
    spinUntil([&] { return reply->isFinished(); }, timeoutMs);
    HttpResult r;
    // With no HTTP answer, such as a refused connection, the attribute is absent and converts to
    // 0, so status 0 means no status was received.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.raw = reply->readAll();
    // Names are folded to lower case so tests can look them up whatever case the service used. If
    // two pairs fold to the same name, the later value stays.
    for (const auto& [k, v] : reply->rawHeaderPairs()) r.headers[k.toLower().toStdString()] = v.toStdString();
    if (!r.raw.isEmpty()) {
        // Exceptions are turned off, so text that is not JSON gives a discarded value. It becomes
        // null below, which lets HttpResult::code() return an empty string, while raw still holds
        // the bytes.
        r.body = Json::parse(r.raw.constBegin(), r.raw.constEnd(), nullptr, false);
        if (r.body.is_discarded()) r.body = nullptr;
    }
    reply->deleteLater();
    return r;
}

}  // namespace

std::string newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

bool serviceSees(const std::function<bool()>& seen, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The condition is asked before the clock is read, so it runs at least once even with a
        // timeout of 0. Time spent inside it counts towards the limit.
        if (seen()) return true;
        if (clock.elapsed() >= timeoutMs) return false;
        // The 10 ms pause runs an event loop instead of sleeping, so open sockets on this side
        // keep working, including one that is being closed.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

std::string uniqueName(const std::string& stem) {
    static std::atomic<int> counter{0};
    // With stem "conversation", process id 4321 and a first call, the result is
    // "conversati_321_1". The counter is shared by all stems, so two calls in one process never
    // give the same name, even when their stems are cut to the same ten characters.
    return stem.substr(0, 10) + "_" + std::to_string(QCoreApplication::applicationPid() % 1000) + "_" +
           std::to_string(++counter);
}

ServiceProcess::ServiceProcess(const QStringList& storageArgs) {
    process_.setProgram(QStringLiteral(KAVRU_DEVSERVICE_BIN));
    // Port 0 leaves the choice to the system, so the real port is known only from the line read
    // below.
    QStringList args{"--port", "0", "--test-control"};
    args += storageArgs.isEmpty() ? QStringList{"--memory"} : storageArgs;
    process_.setArguments(args);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error is discarded so that log output cannot mix with the line parsed below.
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start();
    if (!process_.waitForStarted(5000)) {
        // A constructor has no result to return, so the failure is recorded in the test and port_
        // stays 0.
        ADD_FAILURE() << "kavru-devservice did not start";
        return;
    }
    QByteArray line;
    spinUntil(
        [&] {
            // Each read returns only the new bytes, so they are appended: the line may arrive in
            // several pieces.
            line += process_.readAllStandardOutput();
            return line.contains('\n');
        },
        // The service starts its media room first: slow on a loaded machine.
        60000);
    const QByteArray prefix = "kavru-devservice listening on 127.0.0.1:";
    // A timeout or an early exit also ends up here, with an empty or partial line that lacks the
    // prefix.
    if (!line.startsWith(prefix)) {
        ADD_FAILURE() << "unexpected first line: " << line.toStdString();
        return;
    }
    // For an output ending in ":50123\n" this gives 50123. It relies on nothing but the number
    // following the prefix in what was read so far, since toUInt returns 0 for other text.
    port_ = static_cast<quint16>(line.mid(prefix.size()).trimmed().toUInt());
}

int ServiceProcess::stop() {
    // The value -1 covers three cases: the process was not running, it did not end within ten
    // seconds, or it crashed. After a timeout it is still running and is left to the destructor.
    if (process_.state() == QProcess::NotRunning) return -1;
    process_.terminate();
    if (!process_.waitForFinished(10000)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

ServiceProcess::~ServiceProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // Kill is the fallback when the polite request gets no result in five seconds. The wait
        // after it lets the process be reaped before QProcess is destroyed.
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(2000);
    }
}

HttpResult Http::sendRaw(const std::string& method, const std::string& path, const QByteArray& body,
                         const std::string& token) {
    QNetworkRequest request(QUrl(base_ + QString::fromStdString(path)));
    // The body is labelled JSON whatever its bytes are, so a test can send malformed JSON through
    // this method.
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Kavru-App-Version", "1.0.9");
    request.setRawHeader("X-Kavru-Platform", "macos");
    if (!token.empty()) request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token));
    QNetworkReply* reply = nam_.sendCustomRequest(request, QByteArray::fromStdString(method), body);
    return collect(reply, 15000);
}

HttpResult Http::sendTo(const std::string& method, const std::string& url, const QByteArray& body) {
    QNetworkRequest request{QUrl(QString::fromStdString(url))};
    // The URL is used as given, without base_ or a token. A content type is set only when there is
    // a body.
    if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    QNetworkReply* reply = nam_.sendCustomRequest(request, QByteArray::fromStdString(method), body);
    return collect(reply, 30000);
}

HttpResult Http::send(const std::string& method, const std::string& path, const std::optional<Json>& body,
                      const std::string& token, const std::map<std::string, std::string>& headers) {
    // Without extra headers, sendRaw adds the app version and platform headers. With any extra
    // header, the sendWith path is taken and those two are sent only if the caller lists them. A
    // missing body is sent as no bytes, whereas a JSON null would be sent as the text "null".
    if (headers.empty())
        return sendRaw(method, path, body ? QByteArray::fromStdString(body->dump()) : QByteArray(), token);
    std::map<std::string, std::string> all = headers;
    // A non-empty token replaces an Authorization header given by the caller, while the caller's
    // own Content-Type is kept.
    if (!token.empty()) all["Authorization"] = "Bearer " + token;
    if (!all.count("Content-Type")) all["Content-Type"] = "application/json";
    return sendWith(method, path, all, body ? QByteArray::fromStdString(body->dump()) : QByteArray());
}

HttpResult Http::sendWith(const std::string& method, const std::string& path,
                          const std::map<std::string, std::string>& headers, const QByteArray& body) {
    QNetworkRequest request(QUrl(base_ + QString::fromStdString(path)));
    for (const auto& [k, v] : headers) request.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    QNetworkReply* reply = nam_.sendCustomRequest(request, QByteArray::fromStdString(method), body);
    return collect(reply, 15000);
}

std::string fakeKey(uint8_t type, size_t rawLen) {
    // The type byte comes on top of rawLen: fakeKey(1, 32) encodes 33 bytes, with 1 first and 32
    // random bytes after it.
    std::vector<uint8_t> bytes(rawLen + 1);
    randombytes_buf(bytes.data() + 1, rawLen);
    bytes[0] = type;
    return kavru::toBase64(bytes);
}

std::string fakeSignature() {
    std::vector<uint8_t> bytes(64);
    randombytes_buf(bytes.data(), bytes.size());
    return kavru::toBase64(bytes);
}

Json fakePrekey(int64_t id, bool postQuantum, bool withSignature) {
    Json p = Json::object();
    p["id"] = id;
    p["public_key"] = postQuantum ? fakeKey(16, 1184) : fakeKey(1, 32);
    // Without a signature the field is left out altogether, not set to null.
    if (withSignature) p["signature"] = fakeSignature();
    return p;
}

Json deviceKeys(int64_t weeklyId) {
    Json k = Json::object();
    k["identity_signing_key"] = fakeKey(2, 32);
    k["identity_agreement_key"] = fakeKey(1, 32);
    k["identity_signature"] = fakeSignature();
    // Both weekly prekeys share one id and are signed through the default argument. Their key
    // bytes are new on each call.
    k["weekly_prekey"] = fakePrekey(weeklyId, false);
    k["pq_weekly_prekey"] = fakePrekey(weeklyId, true);
    return k;
}

Json prekeyList(int64_t firstId, int count, bool postQuantum) {
    Json list = Json::array();
    // The last argument repeats postQuantum, so only post-quantum prekeys are signed here. For
    // example, prekeyList(10, 3, false) gives ids 10, 11 and 12 without signatures.
    for (int i = 0; i < count; ++i) list.push_back(fakePrekey(firstId + i, postQuantum, postQuantum));
    return list;
}

Account signUp(Http& http, const std::string& name) {
    Account a;
    a.username = name;
    a.email = name + "@example.test";
    a.password = "correct horse";
    HttpResult reg =
        http.post("/v1/auth/register", Json{{"email", a.email}, {"username", a.username}, {"password", a.password}});
    EXPECT_EQ(reg.status, 200) << reg.raw.toStdString();
    HttpResult code = http.get("/_test/email-code?email=" + a.email);
    EXPECT_EQ(code.status, 200) << code.raw.toStdString();
    // The verify request carries the first device's keys at its top level, next to the email and
    // code.
    Json verify = deviceKeys();
    verify["email"] = a.email;
    verify["code"] = code.body.value("code", "");
    verify["platform"] = "macos";
    HttpResult ok = http.post("/v1/auth/verify", verify);
    EXPECT_EQ(ok.status, 200) << ok.raw.toStdString();
    // EXPECT_EQ does not stop the function, and reading ids from an error body would throw. The
    // early return leaves deviceId at 0 and the tokens empty.
    if (ok.status != 200) return a;
    a.userId = ok.body["user_id"].get<std::string>();
    a.deviceId = ok.body["device_id"].get<int64_t>();
    a.access = ok.body["access_token"].get<std::string>();
    a.refresh = ok.body["refresh_token"].get<std::string>();
    return a;
}

Json loginBody(const Account& account, std::optional<int64_t> revokeDeviceId) {
    Json body = Json::object();
    body["email"] = account.email;
    body["password"] = account.password;
    body["platform"] = "macos";
    const Json keys = deviceKeys();
    // The keys are copied one by one because they belong at the top level of the body, not in a
    // nested object. They are fresh on each call, so each body stands for a new device.
    for (auto it = keys.begin(); it != keys.end(); ++it) body[it.key()] = it.value();
    if (revokeDeviceId) body["revoke_device_id"] = *revokeDeviceId;
    return body;
}

Account signIn(Http& http, const Account& account, std::optional<int64_t> revokeDeviceId) {
    HttpResult r = http.post("/v1/auth/login", loginBody(account, revokeDeviceId));
    // Starting from a copy keeps the user id, email and password. After a failed sign-in the
    // result still holds the old device id and tokens.
    Account out = account;
    EXPECT_EQ(r.status, 200) << r.raw.toStdString();
    if (r.status != 200) return out;
    out.deviceId = r.body["device_id"].get<int64_t>();
    out.access = r.body["access_token"].get<std::string>();
    out.refresh = r.body["refresh_token"].get<std::string>();
    return out;
}

WsClient::~WsClient() {
    if (socket_) {
        // The handlers capture this, and abort can emit disconnected. They are detached first
        // because socket_ is declared first and so is destroyed last, after the queue and strings
        // they write to.
        socket_->disconnect();
        socket_->abort();
    }
}

bool WsClient::open(quint16 port, const std::string& token, const std::string& appVersion, int timeoutMs) {
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(port));
    QUrlQuery q;
    q.addQueryItem("token", QString::fromStdString(token));
    url.setQuery(q);
    QNetworkRequest request(url);
    request.setRawHeader("X-Kavru-App-Version", QByteArray::fromStdString(appVersion));
    request.setRawHeader("X-Kavru-Platform", "macos");
    return openRequest(request, timeoutMs);
}

bool WsClient::openBot(quint16 port, const std::string& keyText, int timeoutMs) {
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/bot/ws").arg(port)));
    request.setRawHeader("Authorization", QByteArray::fromStdString("Bot " + keyText));
    return openRequest(request, timeoutMs);
}

bool WsClient::openRequest(const QNetworkRequest& request, int timeoutMs) {
    socket_ = std::make_unique<QWebSocket>();
    // Clearing the old state lets one client be opened again without seeing frames or a close
    // reason from its previous connection.
    frames_.clear();
    error_.clear();
    closeReason_.clear();
    closed_ = false;
    bool connected = false;
    QObject::connect(socket_.get(), &QWebSocket::connected, [&connected] { connected = true; });
    QObject::connect(socket_.get(), &QWebSocket::disconnected, [this] {
        closed_ = true;
        closeReason_ = socket_->closeReason();
    });
    QObject::connect(socket_.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                     [this](QAbstractSocket::SocketError) {
                         error_ = socket_->errorString();
                         // An error also counts as closed, so a refused upgrade ends the wait
                         // below at once instead of running to the timeout.
                         closed_ = true;
                     });
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
        Json frame = Json::parse(text.toStdString(), nullptr, false);
        // Text that is not a JSON object is dropped. An object without a type is queued under an
        // empty type, and a missing payload becomes an empty object.
        if (!frame.is_object()) return;
        frames_.push_back({frame.value("type", ""), frame.value("payload", Json::object())});
    });
    socket_->open(request);
    spinUntil([&] { return connected || closed_; }, timeoutMs);
    // Both flags are checked because a connection can be accepted and then closed before the wait
    // ends.
    return connected && !closed_;
}

void WsClient::send(const std::string& type, const Json& payload) {
    Json frame = Json::object();
    frame["type"] = type;
    frame["payload"] = payload;
    socket_->sendTextMessage(QString::fromStdString(frame.dump()));
}

void WsClient::sendText(const QString& text) {
    // The text goes out unchanged, so it need not be a valid frame or even JSON.
    socket_->sendTextMessage(text);
}

std::optional<Frame> WsClient::waitFor(const std::string& type, int timeoutMs,
                                       const std::function<bool(const Json&)>& pred) {
    std::optional<Frame> found;
    spinUntil(
        [&] {
            // spinUntil asks once more after the loop ends: take one frame only.
            if (found) return true;
            // The search starts at the oldest frame and includes those that arrived before this
            // call, so a reply that came early is not missed.
            for (auto it = frames_.begin(); it != frames_.end(); ++it) {
                if (it->type == type && (!pred || pred(it->payload))) {
                    // The frame is copied before erase, which destroys the queued one.
                    found = *it;
                    frames_.erase(it);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

std::vector<Frame> WsClient::drain(const std::string& type, int windowMs) {
    // The condition never holds, so the full window always passes. Frames queued before the call
    // are returned too, so an absence check must first take out earlier ones of this type.
    spinUntil([] { return false; }, windowMs);
    std::vector<Frame> out;
    for (auto it = frames_.begin(); it != frames_.end();) {
        if (it->type == type) {
            out.push_back(*it);
            it = frames_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

bool WsClient::ping(int timeoutMs) {
    bool pong = false;
    auto c = QObject::connect(socket_.get(), &QWebSocket::pong,
                              [&pong](quint64, const QByteArray& payload) { pong = payload == "kavru"; });
    socket_->ping("kavru");
    spinUntil([&] { return pong; }, timeoutMs);
    // The handler refers to the local pong, so it has to be disconnected before this function
    // returns.
    QObject::disconnect(c);
    return pong;
}

bool WsClient::waitClosed(int timeoutMs) {
    return spinUntil([&] { return closed_; }, timeoutMs);
}

void WsClient::close() {
    if (!socket_) return;
    socket_->close();
    // Closing finishes asynchronously. Waiting up to three seconds lets the disconnected handler
    // store the close reason before the caller reads it.
    waitClosed(3000);
}

Json directPayload(const std::string& conversationId, const std::string& messageId,
                   const std::vector<std::pair<std::string, int64_t>>& recipients, int msgType) {
    // Starting from an explicit array makes an empty recipient list go out as [] instead of null.
    Json list = Json::array();
    for (const auto& [user, device] : recipients) {
        Json r = Json::object();
        r["user_id"] = user;
        r["device_id"] = device;
        r["ciphertext"] = "c2VhbGVkIGZvciBhIGRldmljZQ==";
        r["msg_type"] = msgType;
        list.push_back(r);
    }
    Json p = Json::object();
    p["conversation_id"] = conversationId;
    p["message_id"] = messageId;
    p["recipients"] = list;
    return p;
}

}  // namespace kavru::devtest
