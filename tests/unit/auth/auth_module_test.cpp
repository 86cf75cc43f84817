// The session's registrations resolve over the names and types the
// composition root provides.

#include "../network/network_support.h"
#include "auth_fakes.h"
#include "base/registry/service_registry.h"
#include "core/auth/auth_bloc.h"
#include "core/auth/auth_module.h"
#include "core/auth/maker_approval_store.h"
#include "core/auth/session_admitter.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/store/sql_crypto_tables.h"
#include "core/network/invite_api.h"
#include "core/network/user_api.h"
#include "core/notification/notification_service.h"
#include "core/session/session_signals.h"
#include "core/settings/draft_store.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "platform/keychain/memory_keychain_store.h"
#include "platform/notifications/fake_notification_facility.h"
#include "tests/support/loop_test.h"
#include "tests/unit/crypto/memory_crypto_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

class KeyApiStandIn final : public KeyApi {
public:
    QCoro::Task<PrekeyCounts> prekeyCounts() const override { co_return PrekeyCounts{}; }
    QCoro::Task<PrekeyCounts> uploadBundle(std::vector<Prekey>, std::vector<Prekey>,
                                           std::optional<WeeklyPrekeys>) const override {
        co_return PrekeyCounts{};
    }
    QCoro::Task<KeyBundle> fetchBundle(QString, uint32_t) const override { throw std::runtime_error("not here"); }
};

class AuthModuleTest : public LoopTest {
protected:
    QTemporaryDir dir;
    MemoryKeychainStore keychain;
    crypto::test::MemorySecrets secrets;
    crypto::test::FixedDevice signedIn{std::nullopt, std::nullopt};
    platform::FakeNotificationFacility facility;
    ScriptedApi api{[](const HttpRequest&) -> QCoro::Task<HttpResponse> { co_return jsonAnswer(200, Json::object()); }};
    std::shared_ptr<ApiClient> client{api.api.get(), [](ApiClient*) {}};
    CallLog log;
    Script script;
    std::vector<std::unique_ptr<FakeService>> services;
    ServiceRegistry registry;

    // What the other areas register.
    void registerNeighbours() {
        ServiceRegistry& r = registry;
        r.registerLazySingleton<Clock>([this] { return std::shared_ptr<Clock>(&clock, [](Clock*) {}); });
        r.registerLazySingleton<TokenStorage>([this] {
            return std::make_unique<TokenStorage>(keychain, [] { return QStringLiteral("http://127.0.0.1"); });
        });
        r.registerLazySingleton<storage::AppDatabase>([this] {
            storage::AppDatabaseOptions options;
            options.folder = dir.filePath(QStringLiteral("data"));
            return std::make_unique<storage::AppDatabase>(clock, keychain, QStringList{}, options);
        });
        r.registerLazySingleton<crypto::AppDatabaseCrypto>([](ServiceRegistry& reg) {
            return std::make_unique<crypto::AppDatabaseCrypto>(reg.get<storage::AppDatabase>());
        });
        r.registerLazySingleton<crypto::DeviceKeyManager>([this](ServiceRegistry& reg) {
            return std::make_unique<crypto::DeviceKeyManager>(reg.get<crypto::AppDatabaseCrypto>(), secrets, signedIn,
                                                              clock);
        });
        r.registerLazySingleton<KeyApi>([] { return std::make_unique<KeyApiStandIn>(); });
        r.registerLazySingleton<notification::ShownNotifications>(
            [this] { return std::make_unique<notification::ShownNotifications>(facility); });
        r.registerLazySingleton<DraftStore>([] { return std::make_unique<DraftStore>(); });
        r.registerLazySingleton<SessionSignals>([] { return std::make_unique<SessionSignals>(); });
        r.registerLazySingleton<AuthApi>([this] { return std::make_unique<AuthApi>(client); });
        r.registerLazySingleton<InviteApi>([this] { return std::make_unique<InviteApi>(client); });
        r.registerLazySingleton<UserApi>([this] { return std::make_unique<UserApi>(client); });
        r.registerLazySingleton<DeviceApi>(
            [this] { return std::make_unique<DeviceApi>(client, api.tokens, nullptr, clock); });
        r.registerLazySingleton<LinkNavigator>([this] { return std::make_unique<FakeNavigator>(log); });
        std::map<QString, session::SessionService*> steps;
        for (const char* step :
             {"socket", "router", "channels", "outbox", "uploads", "friends", "presence", "unread", "own presence"}) {
            const QString name = QString::fromLatin1(step);
            services.push_back(std::make_unique<FakeService>(name, log, script));
            steps[name] = services.back().get();
        }
        r.registerLazySingleton<session::SessionParts>(
            [steps] { return std::make_unique<session::SessionParts>(sessionPartsOver(steps)); });
        r.registerLazySingleton<session::LifecycleObservation>([this] { return std::make_unique<FakeLifecycle>(log); });
        r.registerLazySingleton<session::SessionNotifications>(
            [this] { return std::make_unique<FakeNotifications>(log, script); });
        r.registerLazySingleton<session::SessionRing>([this] { return std::make_unique<FakeRing>(log, script); });
        r.registerLazySingleton<session::PrekeyStock>([this] { return std::make_unique<FakePrekeys>(log, script); });
    }
};

TEST_F(AuthModuleTest, ControllerStartsTheContributedPartsOfTheSignedInScope) {
    registerNeighbours();
    auth::registerAuth(registry);
    EXPECT_GT(registry.resolveEverySingleton(), 0);
    session::AuthSession& session = registry.get<session::AuthSession>();
    EXPECT_EQ(&session, static_cast<session::AuthSession*>(&registry.get<auth::AuthBloc>()));
    EXPECT_EQ(&registry.get<auth::SessionAdmission>(), &registry.get<auth::SessionAdmitter>());
    EXPECT_TRUE(registry.get<SessionSignals>().hasHandler());

    Completer<bool> done;
    session.add(session::AdmitSucceeded{QStringLiteral("u1"), 7, std::nullopt, done});
    drain();
    EXPECT_TRUE(runTask(done.future()));
    EXPECT_EQ(
        log.joined(),
        QStringLiteral("start lifecycle, start socket, start router, start channels, start outbox, start friends, "
                       "start presence, start unread, start own presence, start uploads, start notifications, "
                       "start ring, prekeys, forget launch"));
}

}  // namespace
}  // namespace kavru::test
