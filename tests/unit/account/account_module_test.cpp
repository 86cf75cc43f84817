#include "base/registry/service_registry.h"
#include "core/media/avatar_cache.h"
#include "core/media/face_directory.h"
#include "core/network/friend_api.h"
#include "core/network/user_api.h"
#include "core/social/block_list.h"
#include "core/settings/language_prefs.h"
#include "features/account/block_actions.h"
#include "platform/url/url_opener.h"
#include "features/account/account_module.h"
#include "features/shell/view_doors.h"
#include "features/account/check_email_screen.h"
#include "features/account/sign_in_screen.h"
#include "features/account/user_profile_screen.h"
#include "features/shell/route_screens.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/account/account_fakes.h"
#include "tests/fakes/account/fake_auth_service.h"
#include "tests/fakes/account/profile_fakes.h"
#include "tests/support/db_loop_test.h"

#include <QSet>

namespace kavru::account::test {
namespace {

// What the account screens ask of the rest of the program, answered by
// nobody.
class AccountModuleTestOpener final : public UrlOpener {
public:
    bool open(const QUrl&) override { return true; }
};
class AccountModuleTestCalls final : public CallsWithPeople {
public:
    void endCallWith(const QString&) override {}
};

template <class T>
std::function<std::shared_ptr<T>()> accountModuleTestHeld(T& held) {
    return [&held] { return std::shared_ptr<T>(&held, [](T*) {}); };
}

// The account area's registrations over fakes of its neighbours (a
// database, and a service that never answers): every screen the route
// table names is made, and routes that need their extra say which extra
// they take.
class AccountModuleTest : public kavru::sync::test::DatabaseLoopTest {
protected:
    AccountModuleTest() {
        openDatabase();
        registry.registerLazySingleton<Clock>([this] { return std::shared_ptr<Clock>(&clock, [](Clock*) {}); });
        registry.registerLazySingleton<storage::AppDatabase>(accountModuleTestHeld(*db));
        registry.registerLazySingleton<ApiClient>([this] { return client; });
        registry.registerLazySingleton<UserApi>([this] { return std::make_unique<UserApi>(client); });
        registry.registerLazySingleton<media::AvatarCache>([this](ServiceRegistry& r) {
            return std::make_unique<media::AvatarCache>(r.get<storage::AppDatabase>(), pictures, dir.filePath("faces"));
        });
        registry.registerLazySingleton<media::FaceDirectory>([this](ServiceRegistry& r) {
            return std::make_unique<media::FaceDirectory>(r.get<storage::AppDatabase>(), lookups,
                                                          r.get<media::AvatarCache>(), clock);
        });
        registry.registerLazySingleton<SignedInDevice>(accountModuleTestHeld(self));
        // The window's doors, which the area's own profile reports ask.
        registry.registerLazySingleton<shell::ViewDoors>([] { return std::make_unique<shell::ViewDoors>(); });
        registry.registerLazySingleton<UrlOpener>(accountModuleTestHeld(opener));
        registry.registerLazySingleton<ThemeModeService>(
            [this] { return std::make_unique<ThemeModeService>(keychain); });
        registry.registerLazySingleton<social::BlockList>(
            [this] { return std::make_unique<social::BlockList>(*db, blockApi, clock); });
        registry.registerLazySingleton<CallsWithPeople>(accountModuleTestHeld<CallsWithPeople>(calls));
        // Where "Edit profile" sends the user (the settings area's door).
        registry.registerLazySingleton<SettingsCategoryDoor>(accountModuleTestHeld<SettingsCategoryDoor>(settingsDoor));
        registry.registerLazySingleton<session::AuthSession>(
            [this] { return std::shared_ptr<session::AuthSession>(&session, [](session::AuthSession*) {}); });
        registry.registerLazySingleton<auth::SessionAdmission>(
            [this] { return std::shared_ptr<auth::SessionAdmission>(&admission, [](auth::SessionAdmission*) {}); });
        registry.registerLazySingleton<AuthApi>([this] { return std::make_unique<AuthApi>(service.api); });
        registry.registerLazySingleton<shell::RouteScreens>([] { return std::make_unique<shell::RouteScreens>(); });
        registry.registerLazySingleton<QmlModules>([] { return std::make_unique<QmlModules>(); });
        registerAccount(registry, [this]() -> ThemeController& { return theme; });
    }
    ServiceRegistry registry;
    ThemeController theme{clock};
    std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>(
        std::make_shared<HttpClient>(QUrl(QStringLiteral("http://kavru.test")), std::make_unique<HeldTransport>()));
    media::ApiAvatarPictures pictures{client};
    media::ApiFaceLookups lookups{client};
    FakeSignedInDevice self;
    AccountModuleTestOpener opener;
    BlockApi blockApi{client};
    AccountModuleTestCalls calls;
    FakeAuthSession session;
    HeldAdmission admission;
    HeldAuthApi service;
    FakeNavigator navigator;
    FakeSettingsDoor settingsDoor{navigator};
};

TEST_F(AccountModuleTest, EveryScreenIsMadeFromTheRegistry) {
    QSet<QString> names;
    const RegisterSuccess signup{"a@b.c", "ali", "secret123", 900, 60};
    for (const AccountScreen& screen : accountScreens(theme)) {
        names.insert(screen.screen);
        EXPECT_TRUE(screen.qmlFile.startsWith("qrc:/qt/qml/Kavru/Account/")) << screen.qmlFile.toStdString();
        if (screen.screen == "devices") continue;  // needs the device API
        if (screen.screen == "profile") continue;  // needs the user API
        std::any extra;
        if (screen.screen == "check-email") extra = signup;
        if (screen.screen == "reset-password") extra = ResetArgs{"a@b.c", 900, 60};
        if (screen.screen == "device-picker") extra = DevicePickerArgs{"a@b.c", "pw", 2, {}};
        if (screen.acceptsExtra) {
            EXPECT_TRUE(screen.acceptsExtra(extra)) << screen.screen.toStdString();
            EXPECT_FALSE(screen.acceptsExtra(std::any(QStringLiteral("text")))) << screen.screen.toStdString();
        }
        auto facade = screen.make(registry, navigator, extra);
        ASSERT_NE(facade, nullptr) << screen.screen.toStdString();
    }
    EXPECT_EQ(names, QSet<QString>({"sign-in", "create-account", "check-email", "forgot-password", "reset-password",
                                    "device-picker", "change-password", "devices", "blocked-users", "profile",
                                    "user-profile"}));
    // The area adds every screen to the router's routes itself.
    for (const QString& name : names) {
        const shell::RouteScreenEntry* route = registry.get<shell::RouteScreens>().find(name);
        ASSERT_NE(route, nullptr) << name.toStdString();
        EXPECT_TRUE(route->qmlFile.startsWith("qrc:/qt/qml/Kavru/Account/")) << name.toStdString();
    }
}

TEST_F(AccountModuleTest, TheProfileRouteShowsThePathsUserUnlessItsExtraNamesOne) {
    int found = 0;
    for (const AccountScreen& screen : accountScreens(theme)) {
        if (screen.screen != "user-profile") continue;
        ++found;
        ASSERT_TRUE(screen.makeAt);
        auto byPath = screen.makeAt(registry, navigator, std::any(), QStringLiteral("u-7"));
        auto byExtra = screen.makeAt(registry, navigator, std::any(UserProfileArgs{QStringLiteral("u-9"), {}, true}),
                                     QStringLiteral("u-7"));
        drain();
        EXPECT_EQ(qobject_cast<UserProfileFacade*>(byPath.get())->userId(), "u-7");
        EXPECT_EQ(qobject_cast<UserProfileFacade*>(byExtra.get())->userId(), "u-9");
    }
    EXPECT_EQ(found, 1);
}

TEST_F(AccountModuleTest, RouteExtrasBecomePrefills) {
    EXPECT_EQ(prefillOf(std::any(QStringLiteral("a@b.c"))).email, "a@b.c");
    EXPECT_EQ(prefillOf(std::any(CreateAccountPrefill{"a", "b", "c"})).password, "c");
    EXPECT_EQ(prefillOf(std::any(42)).email, "");
    EXPECT_EQ(prefillOf(std::any()).username, "");
}

}  // namespace
}  // namespace kavru::account::test
