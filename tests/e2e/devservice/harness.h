// Test harness for the development service: runs the real program on a free
// loopback port and talks to it over real HTTP and WebSocket connections.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QString>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavru::devtest {

using Json = nlohmann::ordered_json;

// The kavru-devservice program with --memory --test-control on a free port.
class ServiceProcess {
public:
    // With no arguments: --memory. Otherwise the given storage arguments (--data DIR).
    explicit ServiceProcess(const QStringList& storageArgs = {});
    ~ServiceProcess();
    // Sends SIGTERM and returns the exit code (-1 when it did not end cleanly).
    int stop();
    quint16 port() const { return port_; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

struct HttpResult {
    int status = 0;
    Json body;  // null when the answer had no JSON body
    QByteArray raw;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string code() const {
        return body.is_object() && body.contains("code") && body["code"].is_string() ? body["code"].get<std::string>()
                                                                                     : std::string();
    }
};

class Http {
public:
    explicit Http(QString base) : base_(std::move(base)) {}
    HttpResult send(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt,
                    const std::string& token = {}, const std::map<std::string, std::string>& headers = {});
    HttpResult sendRaw(const std::string& method, const std::string& path, const QByteArray& body,
                       const std::string& token = {});
    HttpResult get(const std::string& path, const std::string& token = {}) {
        return send("GET", path, std::nullopt, token);
    }
    HttpResult post(const std::string& path, const Json& body, const std::string& token = {}) {
        return send("POST", path, body, token);
    }
    // Exactly the given headers and body bytes.
    HttpResult sendWith(const std::string& method, const std::string& path,
                        const std::map<std::string, std::string>& headers, const QByteArray& body = {});
    // A request to a full address (a bucket address) with no header of the service's API.
    HttpResult sendTo(const std::string& method, const std::string& url, const QByteArray& body = {});

private:
    QNetworkAccessManager nam_;
    QString base_;
};

// Encoded keys of the right shapes (type byte + raw key); the service checks
// shapes, not signatures.
std::string fakeKey(uint8_t type, size_t rawLen);
std::string fakeSignature();
Json fakePrekey(int64_t id, bool postQuantum, bool withSignature = true);
Json deviceKeys(int64_t weeklyId = 1);
Json prekeyList(int64_t firstId, int count, bool postQuantum);

struct Account {
    std::string email;
    std::string password;
    std::string userId;
    std::string username;
    int64_t deviceId = 0;
    std::string access;
    std::string refresh;
};

// Register, read the code through test control, verify.
Account signUp(Http& http, const std::string& name);
// The body of a sign-in from a new device of the account.
Json loginBody(const Account& account, std::optional<int64_t> revokeDeviceId = std::nullopt);
// Signs in again from a new device of the same account.
Account signIn(Http& http, const Account& account, std::optional<int64_t> revokeDeviceId = std::nullopt);
std::string uniqueName(const std::string& stem);

struct Frame {
    std::string type;
    Json payload;
};

class WsClient {
public:
    WsClient() = default;
    ~WsClient();
    // Opens the socket; false when the upgrade was refused (see error()).
    bool open(quint16 port, const std::string& token, const std::string& appVersion = "1.0.9", int timeoutMs = 5000);
    // The bot socket, with a bot's key text.
    bool openBot(quint16 port, const std::string& keyText, int timeoutMs = 5000);
    bool openRequest(const QNetworkRequest& request, int timeoutMs = 5000);
    void send(const std::string& type, const Json& payload);
    void sendText(const QString& text);
    // Waits for the next frame of `type` (optionally matching `pred`), taking
    // it out of the queue; frames of other kinds stay queued.
    std::optional<Frame> waitFor(const std::string& type, int timeoutMs = 5000,
                                 const std::function<bool(const Json&)>& pred = {});
    // Collects frames of `type` that arrive within `windowMs` (for asserting absence).
    std::vector<Frame> drain(const std::string& type, int windowMs);
    bool waitClosed(int timeoutMs = 5000);
    // A transport ping; true when the pong came back.
    bool ping(int timeoutMs = 3000);
    void close();
    QString error() const { return error_; }
    QString closeReason() const { return closeReason_; }
    bool isOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

private:
    std::unique_ptr<QWebSocket> socket_;
    std::deque<Frame> frames_;
    QString error_;
    QString closeReason_;
    bool closed_ = false;
};

// Sends one direct message from `from` to every device in `recipients`.
Json directPayload(const std::string& conversationId, const std::string& messageId,
                   const std::vector<std::pair<std::string, int64_t>>& recipients, int msgType = 11);

std::string newUuid();

// Asks `seen` again, each time through a request of its own, until it holds
// or five seconds pass: for what the service learns from another connection
// (a socket closed on this side) before the test goes on.
bool serviceSees(const std::function<bool()>& seen, int timeoutMs = 5000);

}  // namespace kavru::devtest
