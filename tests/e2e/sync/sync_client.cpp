#include "sync_client.h"

#include "core/crypto/device_key_manager.h"
#include "core/crypto/crypto_module.h"
#include "core/network/network_module.h"
#include "core/network/socket_events.h"
#include "core/storage/queries.h"
#include "core/sync/sync_module.h"
#include "tests/support/session_steps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>

#include <atomic>
#include <stdexcept>

namespace kavru::synce2e {

void runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds cap, const char* what) {
    QDeadlineTimer deadline(cap.count());
    while (!done()) {
        if (deadline.hasExpired()) throw std::runtime_error(std::string(what) + " did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}

bool waitFor(const std::function<bool()>& done, int capMs) {
    QDeadlineTimer deadline(capMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

SyncClient::SyncClient(QString baseUrl, QString dataFolder, int httpTimeoutMs)
    : base(std::move(baseUrl)),
      folder(std::move(dataFolder)),
      keychain(QDir(folder).filePath(QStringLiteral("keychain.json"))),
      storage(keychain, [b = base] { return b; }),
      tokens(std::make_shared<TokenStorageTokens>(storage)),
      auth(nullptr),
      conversations(nullptr),
      users(nullptr),
      friends(nullptr),
      secrets(keychain),
      readReceipts(keychain) {
    QDir().mkpath(folder);
    ApiClientHooks hooks;
    hooks.language = [] { return QStringLiteral("en"); };
    hooks.onTooOld = [this](const AppUpdate& update) { updates.tooOld(update); };
    hooks.onSuspended = [this](const AccountSuspension& s) { suspensions.suspend(s); };
    http = buildApiHttpClient(
        tokens, [this](std::optional<QString> code) { return sessionSignals.dispatchRefreshDenied(std::move(code)); },
        std::move(hooks), QUrl(base), std::make_unique<QtHttpTransport>(httpTimeoutMs));
    api = std::make_shared<ApiClient>(http);
    auth = AuthApi(api);
    conversations = ConversationApi(api);
    users = UserApi(api);
    friends = FriendApi(api);

    storage::AppDatabaseOptions o;
    o.folder = QDir(folder).filePath(QStringLiteral("data"));
    db = std::make_unique<storage::AppDatabase>(Clock::system(), keychain, QStringList{}, o);

    WsManager::Options w;
    w.tokens = tokens;
    w.baseUrl = QUrl(base);
    w.random = [] { return 0.999; };  // the shortest jittered wait between attempts
    w.opener = [](const QUrl& url, const std::vector<HttpHeader>& h) -> std::shared_ptr<WsChannel> {
        return TcpWsChannel::open(url, h);
    };
    ws = std::make_unique<WsManager>(Clock::system(), std::move(w));

    // What the program's lower layers register, lent from this client.
    using sync::test::HandOffFakes;
    registry.registerLazySingleton<Clock>([] { return std::shared_ptr<Clock>(&Clock::system(), [](Clock*) {}); });
    HandOffFakes::lend<storage::AppDatabase>(registry, *db);
    HandOffFakes::lend<TokenStorage>(registry, storage);
    registry.registerAlias<SignedInDevice, TokenStorage>();
    HandOffFakes::lend<SecretsStore>(registry, secrets);
    HandOffFakes::lend<DraftStore>(registry, drafts);
    HandOffFakes::lend<ReadReceiptToggleService>(registry, readReceipts);
    registry.registerLazySingleton<SessionTokens>([t = tokens] { return t; });
    registry.registerLazySingleton<ApiClient>([a = api] { return a; });
    HandOffFakes::lend<WsManager>(registry, *ws);
    registry.registerLazySingleton<session::SessionParts>([] { return std::make_unique<session::SessionParts>(); });
    registry.get<session::SessionParts>().add(
        {QStringLiteral("socket"), 10, 30, true, session::sessionHandle<WsManager>(registry)});
    registry.registerLazySingleton<SocketEvents>([] { return std::make_unique<SocketEvents>(); });
    registerEndpoints(registry);
    handOffs.registerIn(registry);
    crypto::registerCrypto(registry);
    sync::registerSync(registry);

    rows = std::make_unique<conversation::DatabaseConversationRows>(*db);
    conversationServices = std::make_unique<conversation::ApiConversationServices>(
        conversations, users, storage, registry.get<crypto::SenderKeyManager>(), handOffs.faces);
}

SyncClient::~SyncClient() {
    try {
        stop();
    } catch (...) {}
}

namespace {

// A new identity and weekly pair for a registration or sign-in.
std::pair<IdentityKey, WeeklyPrekeys> newDeviceKeys(crypto::DeviceKeyManager& keys) {
    const IdentityKey identity = runBlocking(keys.makeIdentity());
    const std::optional<WeeklyPrekeys> weekly = runBlocking(keys.weeklyPrekeysToPublish());
    if (!weekly) throw std::runtime_error("no weekly prekeys to publish");
    return {identity, *weekly};
}

}  // namespace

void SyncClient::open() {
    runBlocking(db->open());
}

Identity SyncClient::signUp(const QString& stem, const std::function<QString(const QString& email)>& emailCode) {
    static std::atomic<int> counter{0};
    Identity a;
    a.username = QStringLiteral("%1_%2").arg(stem).arg(++counter);
    a.email = a.username + QStringLiteral("@example.test");
    a.password = QStringLiteral("correct horse battery");
    runBlocking(auth.registerAccount(a.email, a.username, a.password));
    const QString code = emailCode(a.email);
    auto& deviceKeys = registry.get<crypto::DeviceKeyManager>();
    const auto keys = newDeviceKeys(deviceKeys);
    const AuthAdmitResult admitted = runBlocking(auth.verify(a.email, code, keys.first, keys.second));
    a.userId = admitted.userId;
    a.deviceId = admitted.deviceId;
    runBlocking(
        storage.saveTokens(admitted.accessToken, admitted.refreshToken, admitted.userId, int64_t(admitted.deviceId)));
    runBlocking(deviceKeys.weeklyPrekeysAccepted(keys.second));
    return a;
}

Identity SyncClient::signIn(const Identity& account) {
    Identity b = account;
    auto& deviceKeys = registry.get<crypto::DeviceKeyManager>();
    const auto keys = newDeviceKeys(deviceKeys);
    const AuthAdmitResult admitted = runBlocking(auth.login(account.email, account.password, keys.first, keys.second));
    b.deviceId = admitted.deviceId;
    runBlocking(
        storage.saveTokens(admitted.accessToken, admitted.refreshToken, admitted.userId, int64_t(admitted.deviceId)));
    runBlocking(deviceKeys.weeklyPrekeysAccepted(keys.second));
    return b;
}

void SyncClient::start() {
    if (started_) return;
    started_ = true;
    runBlocking(kavru::test::startSignedInServices(registry, scope_));
    if (!waitFor([this] { return connected(); })) throw std::runtime_error("the socket did not connect");
}

void SyncClient::stop() {
    if (!started_) return;
    started_ = false;
    runBlocking(kavru::test::stopSignedInServices(registry, scope_));
}

QString SyncClient::ensureDirect(const QString& peerId) {
    return runBlocking(conversation::ensureDirectConversation(*conversationServices, *rows, peerId));
}

QString SyncClient::createGroup(const QStringList& members, const QString& name) {
    return runBlocking(conversation::createGroupConversation(*conversationServices, *rows, members, name));
}

void SyncClient::removeMember(const QString& conversationId, const QString& userId) {
    runBlocking(conversation::removeGroupMember(*conversationServices, *rows, conversationId, userId));
}

sync::MessageSendResult SyncClient::send(const QString& scopeId, const QString& text) {
    return runBlocking(registry.get<sync::MessageSender>().send(scopeId, text, std::nullopt));
}

std::vector<storage::Message> SyncClient::messages(const QString& conversationId) {
    return runBlocking(db->run([conversationId](storage::Conn& c) {
        QStringList ids;
        // The thread's order, as the screens show it (not the order of storing).
        c.select(QStringLiteral("SELECT id FROM messages WHERE conversation_id = ? ORDER BY created_at, rowid"),
                 {conversationId}, [&](const storage::Statement& st) { ids << st.text(0); });
        std::vector<storage::Message> out;
        for (const auto& id : ids) {
            if (auto m = storage::q::messageById(c, id)) out.push_back(*m);
        }
        return out;
    }));
}

std::optional<storage::Message> SyncClient::message(const QString& id) {
    return runBlocking(db->messageById(id));
}

int64_t SyncClient::outboxCount() {
    return runBlocking(db->run(
        [](storage::Conn& c) { return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM outbox")).value_or(0); }));
}

int64_t SyncClient::scalar(const QString& sql, const std::vector<storage::SqlValue>& params) {
    return runBlocking(db->run([sql, params](storage::Conn& c) { return c.scalarInt(sql, params).value_or(0); }));
}

}  // namespace kavru::synce2e
