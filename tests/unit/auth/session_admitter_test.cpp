// The session admitter and the local-data eraser over a real database, real
// device keys, an in-memory keychain and scripted service answers.

#include "../network/network_support.h"
#include "auth_fakes.h"
#include "base/log/log.h"
#include "core/auth/local_data_eraser.h"
#include "core/auth/session_admitter.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/store/sql_crypto_tables.h"
#include "core/notification/notification_service.h"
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

// The key endpoint: uploads recorded, or refused.
class RecordingKeyApi final : public KeyApi {
public:
    mutable int uploads = 0;
    bool refuse = false;
    QCoro::Task<PrekeyCounts> prekeyCounts() const override { co_return PrekeyCounts{}; }
    QCoro::Task<PrekeyCounts> uploadBundle(std::vector<Prekey>, std::vector<Prekey>,
                                           std::optional<WeeklyPrekeys>) const override {
        if (refuse) throw std::runtime_error("upload refused");
        ++uploads;
        co_return PrekeyCounts{};
    }
    QCoro::Task<KeyBundle> fetchBundle(QString, uint32_t) const override { throw std::runtime_error("not here"); }
};

class SessionAdmitterTest : public LoopTest {
protected:
    QTemporaryDir dir;
    MemoryKeychainStore keychain;
    TokenStorage tokens{keychain, [] { return QStringLiteral("http://127.0.0.1:8080"); }};
    std::unique_ptr<storage::AppDatabase> db;
    std::unique_ptr<crypto::AppDatabaseCrypto> cryptoDb;
    crypto::test::MemorySecrets secrets;
    crypto::test::FixedDevice signedIn{std::nullopt, std::nullopt};
    std::unique_ptr<crypto::DeviceKeyManager> keys;
    platform::FakeNotificationFacility facility;
    notification::ShownNotifications shown{facility};
    DraftStore drafts;
    RecordingKeyApi keyApi;
    std::optional<HttpResponse> loginAnswer;
    ScriptedApi api{[this](const HttpRequest&) -> QCoro::Task<HttpResponse> { co_return *loginAnswer; }};
    AuthApi authApi{std::shared_ptr<ApiClient>(api.api.get(), [](ApiClient*) {})};
    std::unique_ptr<auth::LocalDataEraser> eraser;
    std::unique_ptr<auth::SessionAdmitter> admitter;
    QStringList logged;
    log::Sink previousSink;
    int previousWindow = 0;

    void SetUp() override {
        storage::AppDatabaseOptions options;
        options.folder = dir.filePath(QStringLiteral("data"));
        db = std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, options);
        runTask(db->open());
        cryptoDb = std::make_unique<crypto::AppDatabaseCrypto>(*db);
        keys = std::make_unique<crypto::DeviceKeyManager>(*cryptoDb, secrets, signedIn, clock);
        eraser = std::make_unique<auth::LocalDataEraser>(*db, tokens, *keys, shown, drafts);
        admitter = std::make_unique<auth::SessionAdmitter>(*keys, keyApi, tokens, *eraser, authApi, *db);
        admitAs(QStringLiteral("u-new"));
        previousSink = log::setSink([this](log::Level, const QString& line) { logged << line; });
        previousWindow = log::setThrottleWindowMs(0);  // every line, also when the test repeats
    }
    void TearDown() override {
        log::setSink(previousSink);
        log::setThrottleWindowMs(previousWindow);
    }

    void admitAs(const QString& userId) {
        loginAnswer = jsonAnswer(200, Json{{"user_id", userId.toStdString()},
                                           {"device_id", 3},
                                           {"access_token", "a"},
                                           {"refresh_token", "r"},
                                           {"username", "Ada"}});
    }
    void refuseLogin() {
        loginAnswer = jsonAnswer(401, Json{{"code", "INVALID_PASSWORD"}, {"message", "wrong password"}});
    }
    // The previous owner's device: its marker, a stored message, held links.
    void previousOwner(const QString& email, const QString& userId) {
        runTask(tokens.saveOwnerMarker(email, userId));
        runTask(tokens.setPendingAddLink(QStringLiteral("helper")));
        const auto insert = [](storage::Conn& c) {
            auto m = storage::MessagesCompanion::insert(QStringLiteral("m1"), QStringLiteral("c1"),
                                                        QStringLiteral("old"), QStringLiteral("hello"), 11, 2);
            storage::q::insertMessage(c, m, 1000);
        };
        runTask(db->run(insert));
    }
    int64_t count(const char* table) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table));
        return runTask(db->run([sql](storage::Conn& c) { return c.scalarInt(sql).value_or(-1); }));
    }
    bool bootstrapPending() { return runTask(db->run(storage::q::bootstrapPredatesPending)); }
    AuthAdmitResult login(const QString& email) {
        return runTask(admitter->admitLogin(email, QStringLiteral("pw"), 0));
    }
    QString sentSigningKey() const {
        return QString::fromStdString(api.sent->back().json.value()["identity_signing_key"].get<std::string>());
    }
};

TEST_F(SessionAdmitterTest, AnotherUsersDataIsErasedOnlyAfterTheServiceNamedThem) {
    previousOwner(QStringLiteral("old@example.test"), QStringLiteral("u-old"));
    const AuthAdmitResult result = login(QStringLiteral("ada@example.test"));
    EXPECT_EQ(result.userId, QStringLiteral("u-new"));
    EXPECT_EQ(count("messages"), 0);
    EXPECT_TRUE(bootstrapPending()) << "recorded after the erase";
    // The keys just made survive the erase and are the ones the service holds.
    const IdentityKey identity = runTask(keys->identity());
    EXPECT_EQ(QString::fromLatin1(
                  QByteArray(reinterpret_cast<const char*>(identity.signingKey.data()), int(identity.signingKey.size()))
                      .toBase64()),
              sentSigningKey());
    EXPECT_GT(count("weekly_prekeys"), 0);
    EXPECT_GT(count("one_time_prekeys"), 0);
    EXPECT_EQ(keyApi.uploads, 1);
    // Held links survive; the new owner is recorded.
    EXPECT_EQ(keychain.get(QStringLiteral("pending_add_link")), QStringLiteral("helper"));
    const auto marker = runTask(tokens.getOwnerMarker());
    EXPECT_EQ(marker, (OwnerMarker{QStringLiteral("ada@example.test"), QStringLiteral("u-new")}));
    EXPECT_EQ(runTask(tokens.getAccessToken()), QStringLiteral("a"));
    EXPECT_EQ(runTask(tokens.getDeviceId()), 3);
    EXPECT_EQ(runTask(tokens.getUsername()), QStringLiteral("ada"));
}

TEST_F(SessionAdmitterTest, NothingIsErasedForTheSameUserOrARefusedSignIn) {
    struct Case {
        const char* name;
        QString markerEmail;
        QString markerUser;
        bool refused;
    };
    const Case cases[] = {
        {"same user, e-mail typed in other letter case", QStringLiteral("Ada@Example.test"), QStringLiteral("u-new"),
         false},
        {"another owner, wrong password", QStringLiteral("old@example.test"), QStringLiteral("u-old"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(db->run([](storage::Conn& conn) { conn.execute(QStringLiteral("DELETE FROM messages"), {}); }));
        previousOwner(c.markerEmail, c.markerUser);
        if (c.refused) {
            refuseLogin();
            EXPECT_THROW(login(QStringLiteral("ada@example.test")), std::exception);
            // The identity made for the attempt stays; the next attempt makes another.
            EXPECT_NO_THROW(runTask(keys->identity()));
        } else {
            admitAs(QStringLiteral("u-new"));
            login(QStringLiteral("ada@example.test"));
            EXPECT_FALSE(bootstrapPending()) << "messages were stored already";
        }
        EXPECT_EQ(count("messages"), 1);
        EXPECT_EQ(runTask(tokens.getOwnerMarker())->userId, c.refused ? c.markerUser : QStringLiteral("u-new"));
    }
}

TEST_F(SessionAdmitterTest, DataADeletedAccountLeftBehindIsErasedByTheNextAdmissionAndItsMarkCleared) {
    // The deleted account's erase failed after its owner marker went: only
    // the erase-pending mark tells.
    previousOwner(QStringLiteral("old@example.test"), QStringLiteral("u-old"));
    runTask(tokens.clearOwnerMarker());
    runTask(tokens.setErasePending(true));
    login(QStringLiteral("ada@example.test"));
    EXPECT_EQ(count("messages"), 0);
    EXPECT_FALSE(keychain.contains(QStringLiteral("erase_pending")));
    // The keys just made and the held links stay.
    EXPECT_NO_THROW(runTask(keys->identity()));
    EXPECT_GT(count("one_time_prekeys"), 0);
    EXPECT_EQ(keychain.get(QStringLiteral("pending_add_link")), QStringLiteral("helper"));
}

TEST_F(SessionAdmitterTest, FailedOneTimePrekeyUploadAfterTheTokensAreStoredIsOnlyLogged) {
    keyApi.refuse = true;
    const AuthAdmitResult result = login(QStringLiteral("ada@example.test"));
    EXPECT_EQ(result.deviceId, 3u);
    EXPECT_EQ(runTask(tokens.getAccessToken()), QStringLiteral("a"));
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const QString& line) { return line.contains(QStringLiteral("one-time prekeys")); }));
    EXPECT_EQ(api.sent->size(), 1u) << "no second device is registered";
}

TEST_F(SessionAdmitterTest, EraseRunsOneWipeAtATimeAndClearsHeldLinksUnlessKept) {
    previousOwner(QStringLiteral("old@example.test"), QStringLiteral("u-old"));
    runTask(keys->makeIdentity());
    auto first = eraser->erase();
    auto second = eraser->erase();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(db->wipeCount(), 1);
    EXPECT_EQ(count("messages"), 0);
    EXPECT_FALSE(keychain.contains(QStringLiteral("pending_add_link")));
    EXPECT_FALSE(keychain.contains(QStringLiteral("owner_marker")));
    EXPECT_THROW(runTask(keys->identity()), std::exception);

    // A refused refresh: only "DEVICE_REVOKED" erases.
    previousOwner(QStringLiteral("old@example.test"), QStringLiteral("u-old"));
    runTask(eraser->applyRefreshDenial(QStringLiteral("SESSION_EXPIRED")));
    EXPECT_EQ(count("messages"), 1);
    runTask(eraser->applyRefreshDenial(QStringLiteral("DEVICE_REVOKED")));
    EXPECT_EQ(count("messages"), 0);
    EXPECT_FALSE(keychain.contains(QStringLiteral("pending_add_link")));
}

TEST_F(SessionAdmitterTest, ErasingAndARefusedRefreshWithdrawEveryNotification) {
    const struct {
        const char* what;
        std::function<QCoro::Task<>()> run;
        bool cancelRefused;
        bool erased;
    } cases[] = {
        {"sign-out", [this] { return eraser->erase(); }, false, true},
        {"refused refresh", [this] { return eraser->applyRefreshDenial(QStringLiteral("SESSION_EXPIRED")); }, false,
         false},
        {"refused refresh, no code", [this] { return eraser->applyRefreshDenial(std::nullopt); }, false, false},
        {"revoked device", [this] { return eraser->applyRefreshDenial(QStringLiteral("DEVICE_REVOKED")); }, false,
         true},
        // Notifications that can't be withdrawn never stop the erase.
        {"sign-out, withdrawing fails", [this] { return eraser->erase(); }, true, true},
    };
    for (const auto& c : cases) {
        previousOwner(QStringLiteral("old@example.test"), QStringLiteral("u-old"));
        for (int id : {7, 8}) {
            platform::NotificationRequest request;
            request.id = id;
            runTask(facility.show(request));
        }
        facility.failCancel = c.cancelRefused;
        const int before = facility.cancelAllCount;
        runTask(c.run());
        facility.failCancel = false;
        EXPECT_EQ(facility.cancelAllCount, before + 1) << c.what;
        EXPECT_EQ(facility.current.empty(), !c.cancelRefused) << c.what;
        EXPECT_EQ(count("messages"), c.erased ? 0 : 1) << c.what;
        runTask(eraser->erase());  // a clean start for the next case
    }
}

}  // namespace
}  // namespace kavru::test
