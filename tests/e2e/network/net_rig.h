// Rig of the client-against-service tests: the real kavru-devservice program
// on a free loopback port, its test-control surface, and the application's
// real HTTP client, API classes and socket manager pointed at it.
#pragma once

#include "core/network/account_api.h"
#include "core/network/api_client.h"
#include "core/network/network_module.h"
#include "core/network/conversation_api.h"
#include "core/network/friend_api.h"
#include "core/network/user_api.h"
#include "core/network/ws_manager.h"
#include "core/session/account_suspension_store.h"
#include "core/session/app_update_store.h"
#include "core/session/session_signals.h"
#include "core/settings/token_storage.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavru::nete2e {

// Processes loop events until `done` holds or `capMs` of wall time passed.
bool waitUntil(const std::function<bool()>& done, int capMs = 8000);

// The kavru-devservice program with --memory --test-control on a free port,
// or over a data folder (`--data DIR`), which can be killed and started
// again on the same port.
class DevService {
public:
    explicit DevService(QStringList storageArgs = {QStringLiteral("--memory")});
    ~DevService();
    // SIGKILL: nothing is flushed or closed.
    void killHard();
    // Starts it again over the same storage on the same port; whether it listens.
    bool restart();
    quint16 port() const { return port_; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

private:
    bool launch();
    QStringList storageArgs_;
    QProcess process_;
    quint16 port_ = 0;
};

struct ControlAnswer {
    int status = 0;
    Json body;  // null when the answer had no JSON body
};

// Plain HTTP to the service, for the test-control surface only.
class Control {
public:
    explicit Control(QString base) : base_(std::move(base)) {}
    ControlAnswer get(const std::string& path);
    ControlAnswer post(const std::string& path, const Json& body = Json::object());

private:
    ControlAnswer send(const QByteArray& method, const std::string& path, const QByteArray& body);
    QNetworkAccessManager nam_;
    QString base_;
};

// One request as the real transport put it on the wire, and its status.
struct Exchange {
    QByteArray method;
    QString path;
    std::map<QByteArray, QByteArray> headers;  // names lower-cased
    int status = 0;                            // 0 when no answer came
    std::optional<Json> json;                  // the JSON body sent, if any
    std::optional<QByteArray> header(const QByteArray& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
};

// The application's Qt transport, with every request it sends recorded.
class RecordingTransport : public HttpTransport {
public:
    explicit RecordingTransport(std::shared_ptr<std::vector<Exchange>> log);
    QCoro::Task<HttpResponse> send(const HttpRequest& request, const QUrl& url) override;

private:
    std::shared_ptr<std::vector<Exchange>> log_;
    QtHttpTransport inner_;
};

// The application's TCP socket channel, with every text it writes recorded.
class RecordingChannel : public WsChannel {
    Q_OBJECT
public:
    RecordingChannel(std::shared_ptr<WsChannel> inner, std::shared_ptr<std::vector<QString>> sent);
    void sendText(const QString& text) override;
    void ping() override { inner_->ping(); }
    QCoro::Task<> close() override { return inner_->close(); }
    QString closeReason() const override { return inner_->closeReason(); }

private:
    std::shared_ptr<WsChannel> inner_;
    std::shared_ptr<std::vector<QString>> sent_;
};

struct Account {
    QString email;
    QString password;
    QString username;
    QString userId;
    uint32_t deviceId = 0;
    QString access;
    QString refresh;
};

IdentityKey fakeIdentity();
WeeklyPrekeys fakeWeekly(uint32_t id);

// One signed-in (or signing-in) client: keychain in memory, TokenStorage,
// the session stores and signals, the HTTP client wired as the registry
// wires it, and the API classes over it.
struct ClientRig {
    explicit ClientRig(const QString& base);
    ~ClientRig();

    // A socket manager over this rig's tokens; every frame it writes lands in
    // `wsSent`, every address it opens in `wsUrls`.
    std::unique_ptr<WsManager> makeWs(Clock& clock = Clock::system());

    // Exchanges whose path is `path` (method too, when given).
    std::vector<Exchange> sentTo(const QString& path, const QByteArray& method = {}) const;

    QString base;
    MemoryKeychainStore keychain;
    TokenStorage storage;
    std::shared_ptr<SessionTokens> tokens;
    SessionSignals sessionSignals;
    AppUpdateStore updates;
    AccountSuspensionStore suspensions;
    std::vector<std::optional<QString>> denied;  // codes the refresh-denied handler saw
    std::shared_ptr<std::vector<Exchange>> log = std::make_shared<std::vector<Exchange>>();
    std::shared_ptr<std::vector<QString>> wsSent = std::make_shared<std::vector<QString>>();
    std::shared_ptr<std::vector<QUrl>> wsUrls = std::make_shared<std::vector<QUrl>>();
    std::shared_ptr<std::vector<std::vector<HttpHeader>>> wsHeaders =
        std::make_shared<std::vector<std::vector<HttpHeader>>>();
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<ApiClient> api;
    AuthApi auth;
    UserApi users;
    std::optional<DeviceApi> devices;  // made after the API client
    KeyApi keys;
    FriendApi friends;
    ConversationApi conversations;
    AccountSuspensionApi suspension;
    AppUpdateApi appUpdate;
};

// A manager's streams, collected.
struct WsWatch {
    explicit WsWatch(WsManager& ws);
    std::vector<WsConnectionState> states;
    std::vector<WsEvent> events;
    int tooOld = 0;
    int suspended = 0;
    std::vector<Subscription> subs;

    std::vector<WsEvent> ofType(const QString& type) const;
    int connectedCount() const;
};

// Test fixture: one service per test.
class NetE2E : public kavru::test::LoopTest {
protected:
    void SetUp() override;
    // The service's storage arguments (in memory unless a test says otherwise).
    virtual QStringList serviceStorage() const { return {QStringLiteral("--memory")}; }
    void TearDown() override;

    std::unique_ptr<ClientRig> newClient() { return std::make_unique<ClientRig>(service->base()); }
    // Register through the client, read the code through test control, verify
    // with fake-but-well-formed keys and store the tokens as sign-up does.
    Account signUp(ClientRig& rig, const QString& stem);
    // Signs the account in on another device through `rig`.
    Account signIn(ClientRig& rig, const Account& account);
    // Message ids of the pending deliveries of a device.
    std::vector<std::string> pendingOf(const QString& userId, uint32_t deviceId);
    bool deviceConnected(const QString& userId, uint32_t deviceId);

    std::unique_ptr<DevService> service;
    std::unique_ptr<Control> control;
};

// The payload member as text ("" when absent).
QString str(const Json& payload, const char* key);

}  // namespace kavru::nete2e
