// An account deletion whose local erase fails, another account signing in,
// and a restart: over the real database, device keys, eraser, admitter and
// session controller, with the signed-in services faked.

#include "../network/network_support.h"
#include "auth_fakes.h"
#include "core/auth/auth_bloc.h"
#include "core/auth/local_data_eraser.h"
#include "core/auth/session_admitter.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/store/sql_crypto_tables.h"
#include "core/network/account_api.h"
#include "core/network/invite_api.h"
#include "core/network/user_api.h"
#include "core/notification/notification_service.h"
#include "core/session/session_signals.h"
#include "core/settings/draft_store.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/storage/sql.h"
#include "platform/keychain/memory_keychain_store.h"
#include "platform/notifications/fake_notification_facility.h"
#include "tests/support/loop_test.h"
#include "tests/unit/crypto/memory_crypto_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

class DeletionEraseTest : public LoopTest {
protected:
    QTemporaryDir dir;
    // What outlives a restart: the keychain (session items and device
    // secrets) and the data folder.
    MemoryKeychainStore keychain;
    crypto::test::MemorySecrets secrets;
    TokenStorage tokens{keychain, [] { return QStringLiteral("http://127.0.0.1:8080"); }};

    // The service: a login and the own profile answer as `serviceUser`.
    QString serviceUser;
    ScriptedApi api{[this](const HttpRequest& request) -> QCoro::Task<HttpResponse> {
        const QString key = QString::fromLatin1(request.method) + u' ' + request.path;
        const std::string user = serviceUser.toStdString();
        if (key == QLatin1String("POST /v1/auth/login"))
            co_return jsonAnswer(200, Json{{"user_id", user},
                                           {"device_id", 3},
                                           {"access_token", "a"},
                                           {"refresh_token", "r"},
                                           {"username", "someone"}});
        if (key == QLatin1String("GET /v1/users/me")) co_return jsonAnswer(200, Json{{"user_id", user}});
        if (key == QLatin1String("POST /v1/keys/bundle")) co_return jsonAnswer(200, Json::object());
        co_return jsonAnswer(404, Json{{"code", "NOT_FOUND"}, {"message", "no such thing"}});
    }};
    std::shared_ptr<ApiClient> client{api.api.get(), [](ApiClient*) {}};
    AuthApi authApi{client};
    InviteApi inviteApi{client};
    UserApi userApi{client};
    DeviceApi deviceApi{client, api.tokens, nullptr, clock};
    KeyApi keyApi{client, api.tokens};

    CallLog log;
    Script script;
    FakeLifecycle lifecycle{log};
    FakeService socket{QStringLiteral("socket"), log, script};
    FakeService router{QStringLiteral("router"), log, script};
    FakeService channels{QStringLiteral("channels"), log, script};
    FakeService outbox{QStringLiteral("outbox"), log, script};
    FakeService uploads{QStringLiteral("uploads"), log, script};
    FakeService friends{QStringLiteral("friends"), log, script};
    FakeService presence{QStringLiteral("presence"), log, script};
    FakeService unread{QStringLiteral("unread"), log, script};
    FakeService ownPresence{QStringLiteral("own presence"), log, script};
    session::SessionParts parts = sessionPartsOver({{"socket", &socket},
                                                    {"router", &router},
                                                    {"channels", &channels},
                                                    {"outbox", &outbox},
                                                    {"uploads", &uploads},
                                                    {"friends", &friends},
                                                    {"presence", &presence},
                                                    {"unread", &unread},
                                                    {"own presence", &ownPresence}});
    FakeNotifications notifications{log, script};
    FakeRing ring{log, script};
    FakePrekeys prekeys{log, script};
    FakeNavigator navigator{log};
    PendingInvite invite{navigator};
    PendingAddLink addLink{navigator};
    SessionSignals refreshSignals;
    platform::FakeNotificationFacility facility;
    notification::ShownNotifications shown{facility};
    DraftStore drafts;
    crypto::test::FixedDevice signedIn{std::nullopt, std::nullopt};

    // One run of the program.
    std::unique_ptr<storage::AppDatabase> db;
    std::unique_ptr<crypto::AppDatabaseCrypto> cryptoDb;
    std::unique_ptr<crypto::DeviceKeyManager> keys;
    std::unique_ptr<auth::LocalDataEraser> eraser;
    std::unique_ptr<auth::SessionAdmitter> admitter;
    std::unique_ptr<auth::AuthBloc> bloc;

    void SetUp() override { launch(); }
    void TearDown() override { quit(); }

    void launch() {
        storage::AppDatabaseOptions options;
        options.folder = dir.filePath(QStringLiteral("data"));
        db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, options);
        runTask(db->open());
        cryptoDb = std::make_unique<crypto::AppDatabaseCrypto>(*db);
        keys = std::make_unique<crypto::DeviceKeyManager>(*cryptoDb, secrets, signedIn, clock);
        eraser = std::make_unique<auth::LocalDataEraser>(*db, tokens, *keys, shown, drafts);
        admitter = std::make_unique<auth::SessionAdmitter>(*keys, keyApi, tokens, *eraser, authApi, *db);
        bloc = std::make_unique<auth::AuthBloc>(auth::AuthRequests{authApi, inviteApi, userApi, deviceApi}, tokens,
                                                invite, addLink, refreshSignals, *eraser, lifecycle, parts,
                                                notifications, ring, prekeys, clock);
    }
    void quit() {
        drain();
        bloc.reset();
        admitter.reset();
        eraser.reset();
        keys.reset();
        cryptoDb.reset();
        db.reset();
    }

    // Signs in through the admitter and hands the result to the controller.
    void signInAs(const QString& email, const QString& userId) {
        serviceUser = userId;
        const AuthAdmitResult admitted = runTask(admitter->admitLogin(email, QStringLiteral("pw"), std::nullopt));
        Completer<bool> done;
        bloc->add(session::AdmitSucceeded{admitted.userId, admitted.deviceId, admitted.username, done});
        ASSERT_TRUE(runTask(done.future()));
    }
    // Waits (on the database's worker too) until the controller's state is
    // `S`; true when it is.
    template <class S>
    bool reached() {
        if (!std::holds_alternative<S>(bloc->state())) {
            Completer<void> seen;
            Subscription watching = bloc->states().listen([seen](const session::AuthState& state) mutable {
                if (std::holds_alternative<S>(state) && !seen.isCompleted()) seen.complete();
            });
            runTask(seen.future());
        }
        return std::holds_alternative<S>(bloc->state());
    }
    void storeMessage(const QString& id) {
        runTask(db->run([id](storage::Conn& c) {
            auto m = storage::MessagesCompanion::insert(id, QStringLiteral("c1"), QStringLiteral("someone"),
                                                        QStringLiteral("hello"), 11, 2);
            storage::q::insertMessage(c, m, 1000);
        }));
    }
    QStringList messageIds() {
        return runTask(db->run([](storage::Conn& c) {
            QStringList ids;
            c.select(QStringLiteral("SELECT id FROM messages ORDER BY id"), {},
                     [&ids](const storage::Statement& row) { ids << row.text(0); });
            return ids;
        }));
    }
    int64_t prekeyRows() {
        return runTask(db->run([](storage::Conn& c) {
            return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM one_time_prekeys")).value_or(-1);
        }));
    }
    // The database refuses (or again allows) deleting messages, so a wipe fails.
    void refuseWipes(bool refuse) {
        const QString sql = refuse ? QStringLiteral(
                                         "CREATE TRIGGER refuse_wipe BEFORE DELETE ON messages "
                                         "BEGIN SELECT RAISE(ABORT, 'wipe refused'); END")
                                   : QStringLiteral("DROP TRIGGER refuse_wipe");
        runTask(db->run([sql](storage::Conn& c) { c.execute(sql, {}); }));
    }
    QString signedInUser() const {
        const auto* in = std::get_if<session::Authenticated>(&bloc->state());
        return in ? in->userId : QStringLiteral("(not signed in)");
    }
};

TEST_F(DeletionEraseTest, AFailedEraseAfterDeletionCostsTheNextAccountNothingAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(signInAs(QStringLiteral("old@example.test"), QStringLiteral("u-old")));
    storeMessage(QStringLiteral("m-old"));

    // The account is deleted, but its local data cannot be erased now.
    refuseWipes(true);
    bloc->add(session::AccountDeleted{});
    ASSERT_TRUE(reached<session::SignedOut>());
    ASSERT_EQ(messageIds(), QStringList{QStringLiteral("m-old")});
    refuseWipes(false);

    // Another account signs in: the deleted account's data goes, this one's stays.
    ASSERT_NO_FATAL_FAILURE(signInAs(QStringLiteral("ada@example.test"), QStringLiteral("u-new")));
    EXPECT_TRUE(messageIds().isEmpty());
    storeMessage(QStringLiteral("m-new"));
    const auto deviceSecrets = secrets.items;
    ASSERT_FALSE(deviceSecrets.empty());
    const int64_t prekeysBefore = prekeyRows();
    ASSERT_GT(prekeysBefore, 0);

    // The next start erases nothing and resumes with this account's keys.
    quit();
    launch();
    bloc->add(session::SessionRestoreRequested{});
    ASSERT_TRUE(reached<session::Authenticated>());
    EXPECT_EQ(signedInUser(), QStringLiteral("u-new"));
    EXPECT_EQ(messageIds(), QStringList{QStringLiteral("m-new")});
    EXPECT_EQ(secrets.items, deviceSecrets);
    EXPECT_EQ(prekeyRows(), prekeysBefore);
    EXPECT_EQ(runTask(tokens.getOwnerMarker()),
              (OwnerMarker{QStringLiteral("ada@example.test"), QStringLiteral("u-new")}));
}

}  // namespace
}  // namespace kavru::test
