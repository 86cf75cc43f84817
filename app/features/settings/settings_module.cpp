/*
 * Wires the settings area into the program: small adapters over the call, media, session and
 * account services, then the registrations that publish them, the routes and the QML module.
 * registerSettingsPages() needs QmlModules and RouteScreens to be in the registry already; it
 * hands over factories, which fetch their parts from the registry when they run. Opening a route
 * calls its lambda, which builds a SettingsRouteScreen holding a navigator and the facade made
 * with it. The workspace gets its facades another way, by category id through
 * ProgramCategoryBodies. The theme travels as a ThemeLookup and is looked up when it is needed,
 * not at registration.
 */
#include "features/settings/settings_module.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/auth/maker_approval_store.h"
#include "core/calls/app_resumes.h"
#include "core/calls/audio_device_picks.h"
#include "core/calls/global_shortcut.h"
#include "core/calls/microphone_test.h"
#include "core/calls/push_to_talk.h"
#include "core/calls/toggle_shortcuts.h"
#include "core/calls/window_input.h"
#include "core/settings/hid_usage.h"
#include "core/community/server_list_bloc.h"
#include "core/media/face_directory.h"
#include "core/media/media_store.h"
#include "core/network/server_api.h"
#include "core/network/user_api.h"
#include "core/session/auth_state.h"
#include "features/account/account_module.h"
#include "features/account/account_routes.h"
#include "features/account/block_actions.h"
#include "features/account/blocked_users_screen.h"
#include "features/settings/category_asks.h"
#include "features/settings/delete_account_screen.h"
#include "features/settings/licences_screen.h"
#include "features/settings/preference_bodies.h"
#include "features/settings/settings_page.h"
#include "features/settings/settings_selection.h"
#include "features/settings/settings_texts.h"
#include "features/settings/storage_screen.h"
#include "features/settings/voice_video_body.h"
#include "features/settings/voice_video_texts.h"
#include "features/whats_new/latest_notes.h"
#include "features/your_bots/your_bots_module.h"
#include "features/your_bots/your_bots_screen.h"
#include "features/shell/route_screens.h"
#include "features/shell/router.h"
#include "features/shell/shell_ports.h"
#include "platform/url/url_opener.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/theme_controller.h"
#include "features/settings/system_camera_previews.h"
#include "platform/media_room/media_devices.h"
#include "platform/media_room/video_track_item.h"

#include <QQmlEngine>

namespace kavru::settings {

namespace {

// Has to equal the module name given in addSettingsQmlModule(), or the types would be registered
// under another URI than the one the module is added for.
constexpr char kUri[] = "Kavru.Settings";

// The router as the process-wide asks use it.
class AsksNavigator final {
public:
    explicit AsksNavigator(shell::Router& router) : navigator(router) {}
    // Handed to SettingsCategoryAsks, which is not tied to one page; each SettingsRouteScreen
    // carries a navigator of its own instead.
    account::RouterAccountNavigator navigator;
};

// The services are given by position, so their order has to follow the fields of
// PreferenceServices. LatestReleaseNotes is found through the alias that registerSettingsPages()
// sets, so that must have run before a body is made.
PreferenceServices preferenceServices(ServiceRegistry& r) {
    return PreferenceServices{r.get<ThemeModeService>(),
                              r.get<LanguageChoiceService>(),
                              r.get<AutoDownloadPolicyService>(),
                              r.get<ReadReceiptToggleService>(),
                              r.get<UrlOpener>(),
                              r.get<LatestReleaseNotes>()};
}

// The live shortcuts a recorder pauses, and the keys held in the window.
class CallShortcutPause final : public LiveShortcutPause {
public:
    CallShortcutPause(calls::PushToTalk& pushToTalk, calls::ToggleShortcuts& toggles, calls::WindowInput& window)
        : pushToTalk_(pushToTalk), toggles_(toggles), window_(window) {}
    // Push-to-talk and the toggles are separate objects, so both have to be told; with one left
    // out, a key pressed for the recorder could still set off the other.
    void beginRecording() override {
        pushToTalk_.beginRecording();
        toggles_.beginRecording();
    }
    // Has to undo both halves of beginRecording(), or one kind of shortcut would stay paused.
    void endRecording() override {
        pushToTalk_.endRecording();
        toggles_.endRecording();
    }
    // Space and enter are asked for one by one, so either counts as held even when heldNow() is
    // empty. With nothing in heldNow() and enter down, the answer is true.
    bool anyKeyHeld() const override {
        return !window_.heldNow().empty() || window_.isDown(hid::space) || window_.isDown(hid::enter);
    }

private:
    calls::PushToTalk& pushToTalk_;
    calls::ToggleShortcuts& toggles_;
    calls::WindowInput& window_;
};

// The host's answers through the desktop-wide shortcut watch.
class GlobalShortcutMonitoring final : public InputMonitoringQuestions {
public:
    explicit GlobalShortcutMonitoring(calls::GlobalShortcut& global) : global_(global) {}
    // Hands on the watch's own task instead of awaiting it, so neither question is a coroutine
    // here and no state is kept between them.
    QCoro::Task<calls::InputMonitoring> inputMonitoring() override { return global_.inputMonitoring(); }
    QCoro::Task<calls::InputMonitoring> requestInputMonitoring() override { return global_.requestInputMonitoring(); }

private:
    calls::GlobalShortcut& global_;
};

// By position again, in the field order of VoiceVideoServices. CallShortcutPause,
// GlobalShortcutMonitoring and CameraPreviews are registered by registerSettingsPages(). Both the
// workspace body and the voice-video route build their services here, so the two views work on the
// same set.
VoiceVideoServices voiceVideoServices(ServiceRegistry& r) {
    return VoiceVideoServices{r.get<calls::AudioDevicePicks>(),
                              r.get<calls::MicrophoneTest>(),
                              r.get<OutputVolumeService>(),
                              r.get<PushToTalkService>(),
                              r.get<ToggleShortcutService>(),
                              r.get<CallShortcutPause>(),
                              r.get<GlobalShortcutMonitoring>(),
                              r.get<calls::AppResumes>(),
                              r.get<CameraPreviews>(),
                              r.get<ChosenCameraService>(),
                              r.get<UrlOpener>(),
                              r.get<voice::NoiseSuppressionSource>()};
}

// The newest release notes of this build, opened in the what's-new sheet.
class BuiltInReleaseNotes final : public LatestReleaseNotes {
public:
    BuiltInReleaseNotes(whats_new::LatestNotesSheet& sheet, ThemeLookup theme)
        : sheet_(sheet), theme_(std::move(theme)) {}
    bool available() const override { return sheet_.available(); }
    // The theme is looked up at each call, so the sheet is worded in the language in force when it
    // is opened, not the one at construction.
    void show() override { sheet_.ask(lookupAppLocalizations(theme_().language())); }

private:
    whats_new::LatestNotesSheet& sheet_;
    ThemeLookup theme_;
};

// The media store's files, as the storage page reads and frees them.
class MediaStoreFiles final : public StoredMediaFiles {
public:
    explicit MediaStoreFiles(media::MediaStore& store) : store_(store) {}
    QCoro::Task<std::vector<storage::MediaFile>> allFiles() override {
        // The task is kept in a local, and so in the coroutine frame, which keeps it alive until
        // the awaiting is over.
        auto reading = store_.allFiles();
        co_return co_await std::move(reading);
    }
    // The file is taken by value because a coroutine may outlive its caller's arguments; it is
    // then moved on into the store.
    QCoro::Task<> removeFile(storage::MediaFile file) override {
        auto removing = store_.removeFile(std::move(file));
        co_await std::move(removing);
    }

private:
    media::MediaStore& store_;
};

// The bodies of the workspace: the account's own, and this area's.
class ProgramCategoryBodies final : public CategoryBodies {
public:
    ProgramCategoryBodies(ServiceRegistry& registry, ThemeLookup theme)
        : registry_(registry), theme_(std::move(theme)) {}

    // Picks the facade by comparing the id with each known one in turn; the ids have to match
    // those the settings entries carry. A new facade is made on every call and belongs to the
    // caller. The navigator is passed by reference to the facades that can leave the workspace, so
    // it has to outlive them.
    std::unique_ptr<QObject> make(const QString& id, account::AccountNavigator& navigator) override {
        ThemeController& theme = theme_();
        if (id == u"profile") return account::makeProfileCategory(registry_, navigator, theme);
        if (id == u"devices") return account::makeDevicesCategory(registry_, navigator, theme);
        if (id == u"password") return account::makePasswordCategory(registry_, navigator, theme);
        if (id == u"blocked")
            return std::make_unique<account::BlockedUsersFacade>(registry_.get<account::BlockActions>(), theme,
                                                                 navigator);
        // These five share one facade class, which is told the id. The loop at the end of
        // registerSettingsPages() gives the same five a route, so a category added here needs its
        // entry there too if it is to have a page of its own.
        if (id == u"appearance" || id == u"language" || id == u"media" || id == u"privacy" || id == u"about")
            return std::make_unique<PreferenceBodyFacade>(id, preferenceServices(registry_), theme, navigator);
        if (id == u"voice-video")
            return std::make_unique<VoiceVideoBodyFacade>(voiceVideoServices(registry_), theme, navigator);
        if (id == u"storage")
            return std::make_unique<StorageBodyFacade>(registry_.get<StoredMediaFiles>(), registry_.get<Clock>(), theme,
                                                       navigator);
        // The bots body in place: a chosen bot opens in it, nothing to leave.
        if (id == u"bots") return your_bots::makeYourBotsFacade(registry_, theme, [] {});
        // An unknown id is no error: SettingsPageFacade::body() passes the null on to QML and
        // leaves its stored bodies as they are.
        return nullptr;
    }

private:
    ServiceRegistry& registry_;
    ThemeLookup theme_;
};

// The pictures and names the deletion loads, kept in the face directory.
class DirectoryDeletionFaces final : public DeletionFaces {
public:
    explicit DirectoryDeletionFaces(media::FaceDirectory& faces) : faces_(faces) {}
    // Splits each face into two maps under the same user id, the shape the directory takes. A user
    // "u1" with a display name and a username ends up as stamps["u1"] and names["u1"]. The
    // argument is a copy held by the coroutine, so the caller need not keep its map until the
    // storing is done.
    QCoro::Task<> rememberUsers(std::map<QString, DeletionFace> users) override {
        std::map<QString, std::optional<QString>> stamps;
        std::map<QString, media::FaceNamesIn> names;
        for (auto& [id, face] : users) {
            stamps[id] = face.stamp;
            names[id] = media::FaceNamesIn{face.displayName, face.username};
        }
        auto storing = faces_.upsertManyStamped(FaceKind::user, std::move(stamps), std::move(names));
        co_await std::move(storing);
    }
    // Servers have one optional icon each and bring no names, so the map already has the right
    // shape and is moved on whole.
    QCoro::Task<> rememberServers(std::map<QString, std::optional<QString>> icons) override {
        auto storing = faces_.upsertManyStamped(FaceKind::server, std::move(icons));
        co_await std::move(storing);
    }

private:
    media::FaceDirectory& faces_;
};

// The deletion over the service, the face directory, the session (signed
// out once the account is gone) and the server list (read again after a
// server was handed over or deleted).
class ProgramDeleteAccountForms final : public DeleteAccountForms {
public:
    ProgramDeleteAccountForms(ServiceRegistry& registry, ThemeLookup theme)
        : registry_(registry), theme_(std::move(theme)) {}

    // The form for the dialog: its back callback is left empty, as there is no route to pop.
    std::unique_ptr<QObject> make() override { return makeWithBack({}); }

    // Builds a fresh cubit and facade for each form, so a reopened form starts from a new cubit.
    // The facade owns the cubit. An empty `back` is allowed here and is what make() passes.
    std::unique_ptr<DeleteAccountFacade> makeWithBack(std::function<void()> back) {
        ServiceRegistry& r = registry_;
        session::AuthSession& session = r.get<session::AuthSession>();
        community::ServerListBloc& serverList = r.get<community::ServerListBloc>();
        // The two callbacks capture references to the session and the server list themselves, not
        // to anything local, so they stay valid after this method returns as long as the registry
        // keeps those objects. Both just add an event; what follows from it is left to the
        // receiver.
        auto cubit = std::make_unique<DeleteAccountCubit>(
            r.get<UserApi>(), r.get<ServerApi>(), r.get<DirectoryDeletionFaces>(),
            [&session] { session.add(session::AccountDeleted{}); },
            [&serverList] { serverList.add(community::ServerListRefreshRequested{}); });
        return std::make_unique<DeleteAccountFacade>(std::move(cubit), theme_(), std::move(back));
    }

private:
    ServiceRegistry& registry_;
    ThemeLookup theme_;
};

// A page of this area: its facade and the router's navigator it was made
// with, kept together (the navigator goes last).
class SettingsRouteScreen final : public shell::RouteScreen {
public:
    // `make` is called once, inside this constructor, with the navigator already built. What it
    // captures by reference therefore has to live no longer than the call, unless the facade it
    // returns keeps it.
    template <class Make>
    SettingsRouteScreen(shell::Router& router, Make make) : navigator_(router), facade_(make(navigator_)) {}
    QObject* facade() override { return facade_.get(); }

private:
    // Has to stay declared before facade_: members are built in this order, and facade_ is made
    // from a reference to this one. Swapped, `make` would get a navigator not yet constructed.
    account::RouterAccountNavigator navigator_;
    std::unique_ptr<QObject> facade_;
};

}  // namespace

// The registry is captured by reference in the route lambdas, so it has to outlive the screens;
// the theme lookup is copied into each lambda that needs it.
void registerSettingsPages(ServiceRegistry& registry, ThemeLookup theme) {
    addSettingsQmlModule(registry);
    registry.registerLazySingleton<AsksNavigator>(
        [](ServiceRegistry& r) { return std::make_unique<AsksNavigator>(r.get<shell::Router>()); });
    registry.registerLazySingleton<SettingsCategoryAsks>(
        [](ServiceRegistry& r) { return std::make_unique<SettingsCategoryAsks>(r.get<AsksNavigator>().navigator); });
    // Other screens ask through the door while the settings page takes from SettingsCategoryAsks,
    // so both names have to lead to one object or an ask would never reach the page.
    registry.registerAlias<account::SettingsCategoryDoor, SettingsCategoryAsks>();
    registry.registerLazySingleton<ProgramCategoryBodies>(
        [theme](ServiceRegistry& r) { return std::make_unique<ProgramCategoryBodies>(r, theme); });
    // SettingsPageServices asks for the CategoryBodies interface, so the page needs no knowledge
    // of the account, bots or storage facades made behind it.
    registry.registerAlias<CategoryBodies, ProgramCategoryBodies>();
    registry.registerLazySingleton<BuiltInReleaseNotes>([theme](ServiceRegistry& r) {
        return std::make_unique<BuiltInReleaseNotes>(r.get<whats_new::LatestNotesSheet>(), theme);
    });
    registry.registerAlias<LatestReleaseNotes, BuiltInReleaseNotes>();
    registry.registerLazySingleton<CallShortcutPause>([](ServiceRegistry& r) {
        return std::make_unique<CallShortcutPause>(r.get<calls::PushToTalk>(), r.get<calls::ToggleShortcuts>(),
                                                   r.get<calls::WindowInput>());
    });
    // Registered under its own type, without an alias, since voiceVideoServices() asks for this
    // class by name.
    registry.registerLazySingleton<GlobalShortcutMonitoring>(
        [](ServiceRegistry& r) { return std::make_unique<GlobalShortcutMonitoring>(r.get<calls::GlobalShortcut>()); });
    // The machine's cameras; their test picture from V4L2.
    registry.registerLazySingleton<CameraPreviews>([](ServiceRegistry& r) {
        return std::make_unique<SystemCameraPreviews>(r.get<media_room::MediaDevices>(),
                                                      r.get<media_room::MediaThread>(), media_room::v4l2CameraSource());
    });
    registry.registerLazySingleton<MediaStoreFiles>(
        [](ServiceRegistry& r) { return std::make_unique<MediaStoreFiles>(r.get<media::MediaStore>()); });
    registry.registerAlias<StoredMediaFiles, MediaStoreFiles>();
    registry.registerLazySingleton<DirectoryDeletionFaces>(
        [](ServiceRegistry& r) { return std::make_unique<DirectoryDeletionFaces>(r.get<media::FaceDirectory>()); });
    registry.registerLazySingleton<ProgramDeleteAccountForms>(
        [theme](ServiceRegistry& r) { return std::make_unique<ProgramDeleteAccountForms>(r, theme); });
    // The settings page's dialog comes through this interface, the delete-account route through
    // the class itself; both get their forms from the same maker.
    registry.registerAlias<DeleteAccountForms, ProgramDeleteAccountForms>();

    // Fetched at once, unlike the services above, so RouteScreens has to be registered before this
    // function is called.
    auto& screens = registry.get<shell::RouteScreens>();
    screens.add(shell::RouteScreenEntry{
        QStringLiteral("settings"), QStringLiteral("qrc:/qt/qml/Kavru/Settings/SettingsPage.qml"),
        [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            // Runs each time the route is opened. The page gets its own MakerApprovalCubit and
            // owns it, while everything in SettingsPageServices is a reference to something shared
            // that has to outlive the page.
            return std::make_unique<SettingsRouteScreen>(
                context.router, [&registry, theme](account::AccountNavigator& navigator) {
                    ServiceRegistry& r = registry;
                    SettingsPageServices services{theme(),
                                                  r.get<session::AuthSession>(),
                                                  r.get<shell::SessionExit>(),
                                                  r.get<ThemeModeService>(),
                                                  r.get<LanguageChoiceService>(),
                                                  r.get<AutoDownloadPolicyService>(),
                                                  r.get<SettingsCategoryAsks>(),
                                                  r.get<CategoryBodies>(),
                                                  r.get<DeleteAccountForms>()};
                    return std::make_unique<SettingsPageFacade>(
                        services, std::make_unique<MakerApprovalCubit>(r.get<auth::MakerApprovalStore>()), navigator);
                });
        }});
    screens.add(shell::RouteScreenEntry{
        QStringLiteral("delete-account"), QStringLiteral("qrc:/qt/qml/Kavru/Settings/DeleteAccountPage.qml"),
        [&registry](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            shell::Router& router = context.router;
            // The navigator is ignored, as leaving is done by the callback. The inner lambda holds
            // the router itself and not the context, so it still works once the context is gone.
            return std::make_unique<SettingsRouteScreen>(router, [&registry, &router](account::AccountNavigator&) {
                // Asks for the concrete class because makeWithBack() belongs to it and is not an
                // override; with pop() as `back`, the form can return to the page below it.
                return registry.get<ProgramDeleteAccountForms>().makeWithBack([&router] { router.pop(); });
            });
        }});
    screens.add(shell::RouteScreenEntry{
        QStringLiteral("storage"), QStringLiteral("qrc:/qt/qml/Kavru/Settings/StorageSettingsPage.qml"),
        [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            return std::make_unique<SettingsRouteScreen>(
                context.router, [&registry, theme](account::AccountNavigator& navigator) {
                    // The same facade the workspace uses for "storage", here with the navigator of
                    // this screen.
                    return std::make_unique<StorageBodyFacade>(registry.get<StoredMediaFiles>(), registry.get<Clock>(),
                                                               theme(), navigator);
                });
        }});
    screens.add(shell::RouteScreenEntry{
        QStringLiteral("voice-video"), QStringLiteral("qrc:/qt/qml/Kavru/Settings/VoiceVideoSettingsPage.qml"),
        [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            return std::make_unique<SettingsRouteScreen>(
                context.router, [&registry, theme](account::AccountNavigator& navigator) {
                    return std::make_unique<VoiceVideoBodyFacade>(voiceVideoServices(registry), theme(), navigator);
                });
        }});
    screens.add(shell::RouteScreenEntry{
        QStringLiteral("licences"), QStringLiteral("qrc:/qt/qml/Kavru/Settings/LicencesPage.qml"),
        [](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            // Needs neither registry nor theme, so it captures nothing; the notices are read again
            // each time the page is opened.
            return std::make_unique<SettingsRouteScreen>(context.router, [](account::AccountNavigator& navigator) {
                return std::make_unique<LicencesFacade>(readLicenceNotices(kBuiltLicenceNotices), navigator);
            });
        }});
    // One QML page serves these five routes, and the id tells the facade what to show. They are
    // the ids that ProgramCategoryBodies sends to PreferenceBodyFacade.
    for (const char* category : {"appearance", "language", "media", "privacy", "about"}) {
        const QString id = QString::fromLatin1(category);
        screens.add(shell::RouteScreenEntry{
            id, QStringLiteral("qrc:/qt/qml/Kavru/Settings/SettingsCategoryPage.qml"),
            [&registry, theme, id](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
                return std::make_unique<SettingsRouteScreen>(context.router, [&registry, theme, id](
                                                                                 account::AccountNavigator& navigator) {
                    return std::make_unique<PreferenceBodyFacade>(id, preferenceServices(registry), theme(), navigator);
                });
            }});
    }
}

// Called when the QML module is set up, with the theme of the design runtime. The names and the
// version 1.0 are what the QML pages import, so a rename here has to be made there as well.
void registerSettingsQmlTypes(ThemeController& theme) {
    // Made on the first call and kept for the rest of the process, because QML holds the
    // registered instance and does not make its own. Later calls reuse the map built with the
    // first call's theme.
    static TextMap* texts = new TextMap(kSettingsTexts, theme);
    qmlRegisterSingletonInstance(kUri, 1, 0, "SettingsTexts", texts);
    static TextMap* voiceVideoTexts = new TextMap(kVoiceVideoTexts, theme);
    qmlRegisterSingletonInstance(kUri, 1, 0, "VoiceVideoTexts", voiceVideoTexts);
    // The message QML reports if a page tries to create one of these facades itself. They need
    // services and a navigator, which QML cannot supply, but their types must still be known
    // there.
    const QString made = QStringLiteral("made by the settings pages");
    qmlRegisterUncreatableType<SettingsPageFacade>(kUri, 1, 0, "SettingsPageFacade", made);
    qmlRegisterUncreatableType<PreferenceBodyFacade>(kUri, 1, 0, "PreferenceBodyFacade", made);
    qmlRegisterUncreatableType<DeleteAccountFacade>(kUri, 1, 0, "DeleteAccountFacade", made);
    qmlRegisterUncreatableType<StorageBodyFacade>(kUri, 1, 0, "StorageBodyFacade", made);
    qmlRegisterUncreatableType<VoiceVideoBodyFacade>(kUri, 1, 0, "VoiceVideoBodyFacade", made);
    qmlRegisterUncreatableType<CameraCardFacade>(kUri, 1, 0, "CameraCardFacade", made);
    qmlRegisterUncreatableType<LicencesFacade>(kUri, 1, 0, "LicencesFacade", made);
    // The exception among the settings types: QML creates this one itself.
    qmlRegisterType<SettingsSelection>(kUri, 1, 0, "SettingsSelection");
    // Puts the video item under the same URI, so the pages need no second import to show a camera
    // picture.
    media_room::VideoTrackItem::registerIn(kUri);
}

void addSettingsQmlModule(ServiceRegistry& registry) {
    // The types are registered when this callback is run, not when the module is added. It takes
    // the theme from the runtime, so no ThemeLookup is needed here.
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Settings"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerSettingsQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::settings
