// One complete client of the end-to-end sync tests: its own data folder
// (database and keychain file, so it can be stopped and started again over
// the same state), the real HTTP client and socket pointed at the local
// development service, and the encryption layer and sync engine registered
// as the program registers them, over the real storage and network, with
// recording fakes for the areas the engine hands work to.
#pragma once

#include "core/conversation/api_conversation_services.h"
#include "core/network/account_api.h"
#include "core/network/api_client.h"
#include "core/network/conversation_api.h"
#include "core/network/friend_api.h"
#include "core/network/user_api.h"
#include "core/network/ws_manager.h"
#include "core/session/account_suspension_store.h"
#include "core/session/app_update_store.h"
#include "core/session/session_scope.h"
#include "core/session/session_signals.h"
#include "core/settings/keychain_secrets.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "base/registry/service_registry.h"
#include "core/settings/draft_store.h"
#include "core/settings/other_prefs.h"
#include "core/sync/inbound/message_router.h"
#include "core/sync/outbound/change_sender.h"
#include "core/sync/outbound/message_sender.h"
#include "platform/keychain/file_keychain_store.h"
#include "tests/fakes/sync/hand_off_fakes.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>
#include <functional>
#include <memory>
#include <vector>

namespace kavru::synce2e {

// Drives the Qt event loop until the task ends; throws its exception, or
// std::runtime_error when `cap` passed first.
void runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds cap, const char* what);

template <class T>
T runBlocking(QCoro::Task<T> task, std::chrono::milliseconds cap = std::chrono::seconds(30)) {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct Outcome {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto watch = [](QCoro::Task<T> t, std::shared_ptr<Outcome> o) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                o->value.emplace();
            } else {
                o->value.emplace(co_await std::move(t));
            }
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    };
    auto running = watch(std::move(task), outcome);
    runLoopUntil([&] { return outcome->done; }, cap, "task");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

// Processes loop events until `done` holds or `capMs` passed; answers `done`.
bool waitFor(const std::function<bool()>& done, int capMs = 15000);

struct Identity {
    QString userId;
    uint32_t deviceId = 0;
    QString username;
    QString email;
    QString password;
};

class SyncClient {
public:
    // `folder` holds the database and the keychain file; it outlives the client.
    // `httpTimeoutMs`: how long one REST request may take.
    SyncClient(QString base, QString folder, int httpTimeoutMs = 15000);
    ~SyncClient();

    // Opens the database (every client does this first).
    void open();
    // A new account: register, read the e-mail code through the service's
    // test control, verify with this device's real keys, store the session.
    Identity signUp(const QString& stem, const std::function<QString(const QString& email)>& emailCode);
    // Signs an existing account in on this (new) device.
    Identity signIn(const Identity& account);
    // The signed-in services, in the session controller's order.
    void start();
    void stop();
    bool started() const { return started_; }
    bool connected() const { return ws->state() == WsConnectionState::connected; }

    QString ensureDirect(const QString& peerId);
    QString createGroup(const QStringList& members, const QString& name);
    void removeMember(const QString& conversationId, const QString& userId);
    sync::MessageSendResult send(const QString& scopeId, const QString& text);
    sync::MessageRouter& router() { return registry.get<sync::MessageRouter>(); }
    sync::MessageChangeSender& changes() { return registry.get<sync::MessageChangeSender>(); }
    // The read receipt of a conversation read up to a time.
    void sendRead(const QString& conversationId, int64_t readUpToMs) { ws->sendRead(conversationId, readUpToMs); }

    // Rows of a conversation in insertion order; the outbox's row count.
    std::vector<storage::Message> messages(const QString& conversationId);
    int64_t outboxCount();
    // One integer the database answers (0 when none).
    int64_t scalar(const QString& sql, const std::vector<storage::SqlValue>& params = {});
    std::optional<storage::Message> message(const QString& id);

    QString base;
    QString folder;
    FileKeychainStore keychain;
    TokenStorage storage;
    std::shared_ptr<SessionTokens> tokens;
    SessionSignals sessionSignals;
    AppUpdateStore updates;
    AccountSuspensionStore suspensions;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<ApiClient> api;
    AuthApi auth;
    ConversationApi conversations;
    UserApi users;
    FriendApi friends;
    KeychainSecrets secrets;
    DraftStore drafts;
    ReadReceiptToggleService readReceipts;
    std::unique_ptr<storage::AppDatabase> db;
    std::unique_ptr<WsManager> ws;
    sync::test::HandOffFakes handOffs;
    ServiceRegistry registry;
    std::unique_ptr<conversation::DatabaseConversationRows> rows;
    std::unique_ptr<conversation::ApiConversationServices> conversationServices;

private:
    bool started_ = false;
    std::unique_ptr<session::SessionScope> scope_;
};

}  // namespace kavru::synce2e
