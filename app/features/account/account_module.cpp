#include "features/account/account_module.h"

#include "base/registry/service_registry.h"
#include "features/account/account_bindings.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "core/auth/session_admitter.h"
#include "core/constants/app_constants.h"
#include "core/session/auth_state.h"
#include "core/social/block_list.h"
#include "features/account/account_stage.h"
#include "features/account/block_actions.h"
#include "features/account/blocked_users_screen.h"
#include "features/account/account_routes.h"
#include "features/account/account_texts.h"
#include "features/account/change_password_screen.h"
#include "features/account/check_email_screen.h"
#include "features/account/create_account_screen.h"
#include "features/account/device_list_screen.h"
#include "features/account/forgot_password_screen.h"
#include "features/account/profile_screen.h"
#include "features/account/profile_services.h"
#include "features/account/profile_texts.h"
#include "features/account/user_profile_screen.h"
#include "core/media/avatar_cache.h"
#include "core/media/face_directory.h"
#include "core/settings/language_prefs.h"
#include "core/settings/other_prefs.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "features/shell/route_screens.h"
#include "features/account/reset_password_screen.h"
#include "features/account/sign_in_screen.h"
#include "l10n/view_localizations.h"
#include "platform/url/url_opener.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::account {

CreateAccountPrefill prefillOf(const std::any& extra) {
    if (const auto* prefill = std::any_cast<CreateAccountPrefill>(&extra)) return *prefill;
    if (const auto* email = std::any_cast<QString>(&extra)) return CreateAccountPrefill{*email, {}, {}};
    return {};
}

void ServiceLinks::openLegal(bool privacy) {
    opener_.open(legalPageUri(privacy ? LegalPage::privacy : LegalPage::terms, theme_.language()));
}

namespace {

QString textOf(const std::any& extra) {
    const auto* text = std::any_cast<QString>(&extra);
    return text ? *text : QString();
}

template <class T>
bool holds(const std::any& extra) {
    return std::any_cast<T>(&extra) != nullptr;
}

void registerProfiles(ServiceRegistry& registry) {
    registry.registerLazySingleton<AvatarApi>(
        [](ServiceRegistry& r) { return std::make_unique<AvatarApi>(r.shared<ApiClient>()); });
    registry.registerLazySingleton<ServiceOwnAccount>(
        [](ServiceRegistry& r) { return std::make_unique<ServiceOwnAccount>(r.get<UserApi>(), r.get<AvatarApi>()); });
    registry.registerAlias<OwnAccount, ServiceOwnAccount>();
    registry.registerLazySingleton<ServiceProfileLookup>(
        [](ServiceRegistry& r) { return std::make_unique<ServiceProfileLookup>(r.get<UserApi>()); });
    registry.registerAlias<ProfileLookup, ServiceProfileLookup>();
    registry.registerLazySingleton<ServicePrivacySettings>([](ServiceRegistry& r) {
        return std::make_unique<ServicePrivacySettings>(r.get<AppearOfflineService>(),
                                                        r.get<AvatarVisibilityService>());
    });
    registry.registerAlias<PrivacySettings, ServicePrivacySettings>();
    registry.registerLazySingleton<DirectoryFaces>([](ServiceRegistry& r) {
        return std::make_unique<DirectoryFaces>(r.get<media::FaceDirectory>(), r.get<media::AvatarCache>());
    });
    registry.registerAlias<ProfileFaces, DirectoryFaces>();
    registry.registerLazySingleton<DatabaseFriendTally>(
        [](ServiceRegistry& r) { return std::make_unique<DatabaseFriendTally>(r.get<storage::AppDatabase>()); });
    registry.registerAlias<FriendTally, DatabaseFriendTally>();
    registry.registerLazySingleton<PlatformImagePicker>(
        [](ServiceRegistry& r) { return std::make_unique<PlatformImagePicker>(r.get<media::MediaPlatform>()); });
    registry.registerAlias<ImagePicker, PlatformImagePicker>();
    registry.registerFactory<ProfileCubit>([](ServiceRegistry& r) {
        return std::make_unique<ProfileCubit>(r.get<OwnAccount>(), r.get<PrivacySettings>(), r.get<ProfileFaces>(),
                                              r.get<FriendTally>(), r.get<ImagePicker>());
    });
    registry.registerParamFactory<UserProfileCubit, UserProfileArgs>([](ServiceRegistry& r, UserProfileArgs args) {
        return std::make_unique<UserProfileCubit>(r.get<ProfileLookup>(), r.get<ProfileFaces>(),
                                                  r.get<SignedInDevice>(), std::move(args));
    });
}

}  // namespace

void registerAccount(ServiceRegistry& registry, ThemeLookup theme) {
    addAccountQmlModule(registry);
    registerAccountBindings(registry, theme);
    registry.registerLazySingleton<SyncBlocks>(
        [](ServiceRegistry& r) { return std::make_unique<SyncBlocks>(r.get<social::BlockList>()); });
    registry.registerAlias<Blocks, SyncBlocks>();
    registry.registerLazySingleton<BlockActions>([theme](ServiceRegistry& r) {
        return std::make_unique<BlockActions>(r.get<Blocks>(), theme(), r.get<CallsWithPeople>());
    });
    registry.registerLazySingleton<AccountStage>(
        [theme](ServiceRegistry& r) { return std::make_unique<AccountStage>(theme(), r.get<ThemeModeService>()); });
    registry.registerAlias<ThemeToggle, AccountStage>();
    // The links outlive every screen: one for the process.
    registry.registerLazySingleton<ServiceLinks>(
        [theme](ServiceRegistry& r) { return std::make_unique<ServiceLinks>(r.get<UrlOpener>(), theme()); });
    registry.registerAlias<AccountLinks, ServiceLinks>();
    registry.registerLazySingleton<ServiceDevices>(
        [](ServiceRegistry& r) { return std::make_unique<ServiceDevices>(r.get<DeviceApi>()); });
    registry.registerAlias<MyDevices, ServiceDevices>();
    registry.registerFactory<DeviceListCubit>([](ServiceRegistry& r) {
        return std::make_unique<DeviceListCubit>(r.get<MyDevices>(), r.get<session::AuthSession>());
    });
    registry.registerFactory<LoginCubit>([](ServiceRegistry& r) {
        return std::make_unique<LoginCubit>(r.get<auth::SessionAdmission>(), r.get<session::AuthSession>());
    });
    registry.registerFactory<RegisterCubit>(
        [](ServiceRegistry& r) { return std::make_unique<RegisterCubit>(r.get<AuthApi>()); });
    registry.registerParamFactory<VerifyCubit, RegisterSuccess>([](ServiceRegistry& r, RegisterSuccess signup) {
        return std::make_unique<VerifyCubit>(r.get<auth::SessionAdmission>(), r.get<AuthApi>(), std::move(signup));
    });
    registry.registerFactory<ForgotCubit>(
        [](ServiceRegistry& r) { return std::make_unique<ForgotCubit>(r.get<AuthApi>()); });
    registry.registerParamFactory<ResetCubit, QString>([](ServiceRegistry& r, QString email) {
        return std::make_unique<ResetCubit>(r.get<AuthApi>(), std::move(email));
    });
    registry.registerFactory<ChangePasswordCubit>(
        [](ServiceRegistry& r) { return std::make_unique<ChangePasswordCubit>(r.get<AuthApi>()); });
    registerProfiles(registry);
    registry.get<shell::RouteScreens>().add(accountRoutes(registry, accountScreens(std::move(theme))));
}

void registerAccountQmlTypes(ThemeController& theme, std::function<BlockActions&()> doorBlocks) {
    static TextMap* texts = new TextMap(kAccountTexts, theme);
    static TextMap* profileTexts = new TextMap(kProfileTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Account", 1, 0, "ProfileTexts", profileTexts);
    qmlRegisterSingletonInstance("Kavru.Account", 1, 0, "AccountTexts", texts);
    // The block verbs of the doors other areas' screens open (Blocking,
    // BlockedBanner): the program's one instance, taken at first use.
    qmlRegisterSingletonType<BlockActions>("Kavru.Account", 1, 0, "AccountBlocks",
                                           [doorBlocks = std::move(doorBlocks)](QQmlEngine*, QJSEngine*) -> QObject* {
                                               BlockActions& blocks = doorBlocks();
                                               QQmlEngine::setObjectOwnership(&blocks, QQmlEngine::CppOwnership);
                                               return &blocks;
                                           });
    const QString made = QStringLiteral("made by the account screens' routes");
    qmlRegisterUncreatableType<SignInFacade>("Kavru.Account", 1, 0, "SignInFacade", made);
    qmlRegisterUncreatableType<CheckEmailFacade>("Kavru.Account", 1, 0, "CheckEmailFacade", made);
    qmlRegisterUncreatableType<CreateAccountFacade>("Kavru.Account", 1, 0, "CreateAccountFacade", made);
    qmlRegisterUncreatableType<ForgotPasswordFacade>("Kavru.Account", 1, 0, "ForgotPasswordFacade", made);
    qmlRegisterUncreatableType<ResetPasswordFacade>("Kavru.Account", 1, 0, "ResetPasswordFacade", made);
    qmlRegisterUncreatableType<ChangePasswordFacade>("Kavru.Account", 1, 0, "ChangePasswordFacade", made);
    qmlRegisterUncreatableType<DevicePickerFacade>("Kavru.Account", 1, 0, "DevicePickerFacade", made);
    qmlRegisterUncreatableType<DeviceListFacade>("Kavru.Account", 1, 0, "DeviceListFacade", made);
    qmlRegisterUncreatableType<AccountFacade>("Kavru.Account", 1, 0, "AccountFacade", made);
    qmlRegisterUncreatableType<BlockedUsersFacade>("Kavru.Account", 1, 0, "BlockedUsersFacade", made);
    qmlRegisterUncreatableType<ProfileFacade>("Kavru.Account", 1, 0, "ProfileFacade", made);
    qmlRegisterUncreatableType<UserProfileFacade>("Kavru.Account", 1, 0, "UserProfileFacade", made);
    qmlRegisterUncreatableType<PictureCropperFacade>("Kavru.Account", 1, 0, "PictureCropperFacade", made);
}

std::vector<AccountScreen> accountScreens(ThemeLookup theme) {
    const auto file = [](const char* name) {
        return QStringLiteral("qrc:/qt/qml/Kavru/Account/%1.qml").arg(QLatin1String(name));
    };
    std::vector<AccountScreen> screens;
    screens.push_back({QStringLiteral("sign-in"), file("SignInScreen"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any& extra) {
                           auto pickers = [&r] { return r.make<LoginCubit>(); };
                           return std::make_unique<SignInFacade>(
                               r.make<LoginCubit>(), pickers, r.get<session::AuthSession>(), textOf(extra), theme(),
                               navigator, r.get<AccountLinks>(), r.get<ThemeToggle>(), r.get<Clock>());
                       }});
    screens.push_back({QStringLiteral("create-account"), file("CreateAccountScreen"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any& extra) {
                           return std::make_unique<CreateAccountFacade>(r.make<RegisterCubit>(), prefillOf(extra),
                                                                        theme(), navigator, r.get<AccountLinks>(),
                                                                        r.get<ThemeToggle>(), r.get<Clock>());
                       }});
    screens.push_back({QStringLiteral("check-email"), file("CheckEmailScreen"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any& extra) {
                           const RegisterSuccess signup = std::any_cast<RegisterSuccess>(extra);
                           return std::make_unique<CheckEmailFacade>(
                               r.makeWith<VerifyCubit>(signup), signup, r.get<session::AuthSession>(),
                               AppConstants::mailFrom(), theme(), navigator, r.get<Clock>());
                       },
                       holds<RegisterSuccess>});
    screens.push_back({QStringLiteral("forgot-password"), file("ForgotPasswordScreen"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any& extra) {
                           return std::make_unique<ForgotPasswordFacade>(r.make<ForgotCubit>(), textOf(extra), theme(),
                                                                         navigator, r.get<Clock>());
                       }});
    screens.push_back({QStringLiteral("reset-password"), file("ResetPasswordScreen"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any& extra) {
                           const ResetArgs args = std::any_cast<ResetArgs>(extra);
                           return std::make_unique<ResetPasswordFacade>(r.makeWith<ResetCubit>(args.email), args,
                                                                        theme(), navigator, r.get<Clock>());
                       },
                       holds<ResetArgs>});
    screens.push_back({QStringLiteral("device-picker"), file("DevicePickerScreen"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any& extra) {
                           return std::make_unique<DevicePickerFacade>(
                               r.make<LoginCubit>(), std::any_cast<DevicePickerArgs>(extra), theme(), navigator);
                       },
                       holds<DevicePickerArgs>});
    screens.push_back({QStringLiteral("change-password"), file("ChangePasswordScreen"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any&) {
                           return std::make_unique<ChangePasswordFacade>(r.make<ChangePasswordCubit>(), true, theme(),
                                                                         navigator, r.get<Clock>());
                       }});
    screens.push_back({QStringLiteral("devices"), file("DeviceListScreen"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any&) {
                           return std::make_unique<DeviceListFacade>(r.make<DeviceListCubit>(), theme(), navigator);
                       }});
    screens.push_back({QStringLiteral("profile"), file("ProfilePage"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any&) {
                           return std::make_unique<ProfileFacade>(r.make<ProfileCubit>(), theme(), navigator, true);
                       }});
    AccountScreen userProfile{QStringLiteral("user-profile"), file("UserProfileScreen"), {}};
    userProfile.makeAt = [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any& extra,
                                 const QString& pathId) -> std::unique_ptr<QObject> {
        auto cubit = r.makeWith<UserProfileCubit>(userProfileArgsFrom(pathId, extra));
        return std::make_unique<UserProfileFacade>(std::move(cubit), r.get<ProfileFaces>(), theme(), navigator,
                                                   r.get<SettingsCategoryDoor>(), &r.get<UserReports>());
    };
    userProfile.make = [makeAt = userProfile.makeAt](ServiceRegistry& r, AccountNavigator& navigator,
                                                     const std::any& extra) {
        return makeAt(r, navigator, extra, QString());
    };
    screens.push_back(std::move(userProfile));
    screens.push_back({QStringLiteral("blocked-users"), file("BlockedUsersScreen"),
                       [theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any&) {
                           return std::make_unique<BlockedUsersFacade>(r.get<BlockActions>(), theme(), navigator);
                       }});
    return screens;
}

std::vector<AccountScreen> accountScreens(ThemeController& theme) {
    return accountScreens([&theme]() -> ThemeController& { return theme; });
}

std::unique_ptr<QObject> makePasswordCategory(ServiceRegistry& registry, AccountNavigator& navigator,
                                              ThemeController& theme) {
    return std::make_unique<ChangePasswordFacade>(registry.make<ChangePasswordCubit>(), false, theme, navigator,
                                                  registry.get<Clock>());
}

std::unique_ptr<QObject> makeProfileCategory(ServiceRegistry& registry, AccountNavigator& navigator,
                                             ThemeController& theme) {
    return std::make_unique<ProfileFacade>(registry.make<ProfileCubit>(), theme, navigator, false);
}

std::unique_ptr<QObject> makeDevicesCategory(ServiceRegistry& registry, AccountNavigator& navigator,
                                             ThemeController& theme) {
    return std::make_unique<DeviceListFacade>(registry.make<DeviceListCubit>(), theme, navigator);
}

void addAccountQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Account"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerAccountQmlTypes(
                                            design.theme(), [&r]() -> BlockActions& { return r.get<BlockActions>(); });
                                    }});
}

}  // namespace kavru::account
