// The composition root as the program builds it, over a temporary folder,
// the file keychain and the manual clock.

#include "app/app_lifecycle.h"
#include "app/composition.h"
#include "base/log/log.h"
#include "base/registry/service_registry.h"
#include "base/time/manual_clock.h"
#include "core/media/attachment_download.h"
#include "core/rooms/call_signal_bindings.h"
#include "core/rooms/room_bindings.h"
#include "core/rooms/room_leases.h"
#include "features/calls/call_bloc_ports.h"
#include "features/conversations/conversation_calls.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/avatar_cache.h"
#include "core/media/blob_transport.h"
#include "platform/media/device_media_platform.h"
#include "core/media/face_directory.h"
#include "core/media/media_store.h"
#include "core/media/sync_ports.h"
#include "core/media/thumbnail_loader.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"
#include "core/network/ws_manager.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "core/storage/storage_paths.h"
#include "core/auth/auth_bloc.h"
#include "core/constants/app_constants.h"
#include "core/crypto/device_key_manager.h"
#include "core/notification/call_notices.h"
#include "core/notification/directory_member_faces.h"
#include "core/notification/notification_module.h"
#include "core/notification/voip_push_bridge.h"
#include "core/storage/queries.h"
#include "core/session/auth_state.h"
#include "core/session/session_scope.h"
#include "core/session/session_services.h"
#include "core/social/window_states.h"
#include "core/sync/inbound/message_router.h"
#include "core/sync/outbound/outbox_manager.h"
#include "core/sync/outbound/upload_resumer.h"
#include "core/social/friends_sync.h"
#include "core/social/presence_sync.h"
#include "core/community/community_unread_sync.h"
#include "features/account/account_bindings.h"
#include "features/chat/chat_bindings.h"
#include "features/chat/chat_scope.h"
#include "features/chat/chat_module.h"
#include "features/channel/channel_overrides_page.h"
#include "features/chat/chat_view.h"
#include "features/conversations/conversation_list_bloc.h"
#include "features/conversations/conversations_bindings.h"
#include "features/conversations/conversation_verbs.h"
#include "features/groups/group_pictures_flow.h"
#include "features/media_views/media_preview_screen.h"
#include "features/shell/route_screens.h"
#include "features/shell/router.h"
#include "features/shell/shell_bindings.h"
#include "features/shell/view_doors.h"
#include "features/calls/share_box_screen.h"
#include "features/shell/call_overlays.h"
#include "features/voice/voice_bar.h"
#include "shared/design/qml_modules.h"
#include "shared/thread/thread_media.h"
#include "tests/fakes/conversations/conversation_fakes.h"
#include "features/friends/friends_cubit.h"
#include "features/groups/friends_state.h"
#include "features/shell/shell_ports.h"
#include "tests/support/area_qml.h"
#include "tests/support/loop_test.h"
#include "tests/support/session_steps.h"
#include "platform/keychain/file_keychain_store.h"
#include "platform/window/fake_window_manager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

namespace kavru {
namespace {

class CompositionTest : public test::LoopTest {
protected:
    CompositionTest() {
        // Every folder the program finds through the standard locations
        // lies inside the temporary folder.
        qputenv("XDG_DATA_HOME", QDir(dir.path()).filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath("config").toUtf8());
        qputenv("XDG_CACHE_HOME", QDir(dir.path()).filePath("cache").toUtf8());
        // The theme the screens follow is the design's, made over the
        // process registry.
        test::addDesignServices(serviceRegistry());
    }

    // The program's inputs with the test's clock and keychain, and a window
    // that is never shown and never changes.
    CompositionInputs inputs() {
        CompositionInputs in;
        in.platform.clock = clock;
        in.platform.keychain = std::make_unique<FileKeychainStore>(keychainFile());
        in.platform.window = hiddenCompositionWindow();
        in.platform.selfUpdateRunner = std::make_unique<NoUpdateFramework>();
        in.apiBaseUrl = QStringLiteral("http://127.0.0.1:9");
        return in;
    }
    static std::shared_ptr<WindowManager> hiddenCompositionWindow() {
        auto hidden = std::make_shared<FakeWindowManager>();
        hidden->visible = false;
        hidden->focused = false;
        hidden->lifecycle = LifecycleState::hidden;
        return hidden;
    }
    QString keychainFile() const { return QDir(dir.path()).filePath("keychain.json"); }

    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
    ServiceRegistry registry;
};

TEST_F(CompositionTest, APlatformServiceMissingStopsTheComposition) {
    const std::vector<std::pair<const char*, std::function<void(PlatformServices&)>>> cases = {
        {"clock", [](PlatformServices& p) { p.clock.reset(); }},
        {"keychain", [](PlatformServices& p) { p.keychain.reset(); }},
        {"window", [](PlatformServices& p) { p.window.reset(); }},
        {"updater", [](PlatformServices& p) { p.selfUpdateRunner.reset(); }},
    };
    for (const auto& [missing, drop] : cases) {
        ServiceRegistry fresh;
        CompositionInputs in = inputs();
        drop(in.platform);
        EXPECT_THROW(composeServices(fresh, std::move(in)), std::invalid_argument) << missing;
    }
}

TEST_F(CompositionTest, EveryRegistrationResolves) {
    composeServices(registry, inputs());
    EXPECT_GT(registry.resolveEverySingleton(), 20);

    EXPECT_EQ(&registry.get<Clock>(), clock.get());
    EXPECT_EQ(registry.get<HttpClient>("api").baseUrl(), QUrl("http://127.0.0.1:9"));
    EXPECT_FALSE(registry.isRegistered<HttpClient>());
    EXPECT_EQ(&registry.get<ApiClient>().http(), &registry.get<HttpClient>("api"));
    EXPECT_EQ(registry.get<WsManager>().state(), WsConnectionState::disconnected);

    auto& db = registry.get<storage::AppDatabase>();
    runTask(db.open());
    EXPECT_EQ(QFileInfo(db.databaseFile()).absolutePath(), QFileInfo(storage::sharedStorageRoot()).absoluteFilePath());
}

// The shell's friends (the presence view reads them) and badge are the
// friends area's own holders; the friends page makes a holder of its own.
TEST_F(CompositionTest, TheShellReadsTheFriendsAreasHoldersAndThePageMakesItsOwn) {
    composeServices(registry, inputs());
    runTask(registry.get<storage::AppDatabase>().open());
    using FriendsStates = StateHolder<social::FriendsState>;
    FriendsStates& shellFriends = registry.get<friends::FriendsCubit>("shell");
    EXPECT_EQ(static_cast<FriendsStates*>(&registry.get<groups::FriendsHolder>()), &shellFriends);
    EXPECT_EQ(static_cast<StateHolder<int>*>(&registry.get<shell::FriendBadge>()),
              static_cast<StateHolder<int>*>(&registry.get<friends::FriendBadgeCubit>()));
    auto page = registry.make<friends::FriendsCubit>();
    EXPECT_NE(static_cast<FriendsStates*>(page.get()), &shellFriends);
    page->close();
}

// The media services are the program's own, over the data folders.
// A chat screen owns the state holder it asks for: every look-up makes a
// new one for its conversation, also for a conversation already open
// elsewhere. The signed-in device is the token storage itself.
TEST_F(CompositionTest, EachChatLookUpMakesItsOwnHolderAndTheSignedInDeviceIsTheTokenStorage) {
    composeServices(registry, inputs());
    struct Case {
        const char* what;
        QString first;
        QString second;
    };
    const Case cases[] = {
        {"two conversations", "c-1", "c-2"},
        {"one conversation twice", "c-1", "c-1"},
    };
    for (const Case& c : cases) {
        auto a = registry.makeWith<chat::ConversationThread>(chat::ConversationOpening{c.first, std::nullopt});
        auto b = registry.makeWith<chat::ConversationThread>(chat::ConversationOpening{c.second, std::nullopt});
        ASSERT_TRUE(a && b) << c.what;
        EXPECT_NE(&a->holder(), &b->holder()) << c.what;
        EXPECT_EQ(a->holder().roomId(), c.first) << c.what;
        EXPECT_EQ(b->holder().roomId(), c.second) << c.what;
    }
    EXPECT_EQ(registry.lifetimeOf<chat::ConversationThread>(), ServiceLifetime::paramFactory);
    EXPECT_EQ(&registry.get<SignedInDevice>(), static_cast<SignedInDevice*>(&registry.get<TokenStorage>()));
}

// KAVRU_API_BASE_URL replaces the built service address only in the
// development mode; otherwise the program talks to the address it was
// built for, whatever the environment says.
// The compact route of a conversation the list holds knows it at once:
// the page's header and the composer's hint come from the listed row before
// the page has read anything; a conversation not listed starts plain.
TEST_F(CompositionTest, AListedConversationsChatRouteShowsItsHeaderAtOnce) {
    composeServices(registry, inputs());
    auto& db = registry.get<storage::AppDatabase>();
    runTask(db.open());
    runTask(registry.get<TokenStorage>().saveTokens(QStringLiteral("access"), QStringLiteral("refresh"),
                                                    QStringLiteral("me")));
    auto row = storage::ConversationsCompanion::insert(QStringLiteral("c1"), QStringLiteral("peer"));
    row.convType = QStringLiteral("direct");
    row.participantName = std::optional<QString>(QStringLiteral("Ada"));
    runTask(db.insertConversationIfAbsent(row));
    auto& list = registry.get<conversations::ConversationListBloc>();
    list.add(conversations::ConversationListLoadRequested{});
    for (int i = 0; i < 200 && !std::holds_alternative<conversations::ConversationListReady>(list.state()); ++i) {
        QTest::qWait(10);
    }
    ASSERT_TRUE(std::holds_alternative<conversations::ConversationListReady>(list.state()));

    const shell::RouteScreenEntry* entry = registry.get<shell::RouteScreens>().find(QStringLiteral("chat"));
    ASSERT_NE(entry, nullptr);
    const std::any none;
    const auto open = [&](const QString& id) {
        return entry->make(shell::RouteContext{QStringLiteral("/chat/") + id,
                                               QStringLiteral("/chat/") + id,
                                               {{QStringLiteral("conversationId"), id}},
                                               none,
                                               registry.get<shell::Router>()});
    };
    auto listed = open(QStringLiteral("c1"));
    auto* facade = qobject_cast<chat::ChatViewFacade*>(listed->facade());
    ASSERT_NE(facade, nullptr);
    EXPECT_TRUE(facade->hasPageFacts());
    EXPECT_EQ(facade->pageTitle(), QStringLiteral("Ada"));
    EXPECT_EQ(facade->pagePeerId(), QStringLiteral("peer"));
    EXPECT_EQ(facade->hint(), QStringLiteral("Message Ada"));

    auto unlisted = open(QStringLiteral("c2"));
    auto* plain = qobject_cast<chat::ChatViewFacade*>(unlisted->facade());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->hasPageFacts());
    EXPECT_EQ(plain->hint(), QString());
    listed.reset();
    unlisted.reset();
    list.close();
}

TEST_F(CompositionTest, TheAddressFromTheEnvironmentCountsOnlyInTheDevelopmentMode) {
    const QString built = AppConstants::resolveApiBaseUrl();
    const QString other = QStringLiteral("http://127.0.0.1:7777");
    ASSERT_NE(built, other);
    struct Case {
        const char* what;
        std::optional<QByteArray> devMode;
        std::optional<QByteArray> address;
        QString expected;
    };
    const Case cases[] = {
        {"no development mode", std::nullopt, other.toUtf8(), built},
        {"development mode off", QByteArray("0"), other.toUtf8(), built},
        {"not exactly 1", QByteArray("true"), other.toUtf8(), built},
        {"development mode", QByteArray("1"), other.toUtf8(), other},
        {"development mode, spaces around", QByteArray("1"), " " + other.toUtf8() + " ", other},
        {"development mode, no address", QByteArray("1"), std::nullopt, built},
    };
    const QByteArray oldDev = qgetenv("KAVRU_DEV_MODE");
    const QByteArray oldAddress = qgetenv("KAVRU_API_BASE_URL");
    const bool hadDev = qEnvironmentVariableIsSet("KAVRU_DEV_MODE");
    const bool hadAddress = qEnvironmentVariableIsSet("KAVRU_API_BASE_URL");
    const log::Sink previous = log::setSink([](log::Level, const QString&) {});
    for (const Case& c : cases) {
        c.devMode ? qputenv("KAVRU_DEV_MODE", *c.devMode) : qunsetenv("KAVRU_DEV_MODE");
        c.address ? qputenv("KAVRU_API_BASE_URL", *c.address) : qunsetenv("KAVRU_API_BASE_URL");
        EXPECT_EQ(programInputs(hiddenCompositionWindow()).apiBaseUrl, c.expected) << c.what;
    }
    log::setSink(previous);
    hadDev ? qputenv("KAVRU_DEV_MODE", oldDev) : qunsetenv("KAVRU_DEV_MODE");
    hadAddress ? qputenv("KAVRU_API_BASE_URL", oldAddress) : qunsetenv("KAVRU_API_BASE_URL");
}

// Making the router during registration makes the session controller; the
// router follows that very controller: its first state change (no stored
// session) takes the router from the launch page to the sign-in route.
TEST_F(CompositionTest, TheRouterFollowsTheRegistrysSessionController) {
    composeServices(registry, inputs());
    EXPECT_TRUE(registry.isMade<shell::Router>());
    EXPECT_TRUE(registry.isMade<auth::AuthBloc>());
    runTask(registry.get<storage::AppDatabase>().open());
    auto& router = registry.get<shell::Router>();
    const QString launch = router.topLocation();
    auto& session = registry.get<auth::AuthBloc>();
    session.add(session::SessionRestoreRequested{});
    QElapsedTimer waited;
    waited.start();
    while (!std::holds_alternative<session::SignedOut>(session.state()) && waited.elapsed() < 5000) drain();
    ASSERT_TRUE(std::holds_alternative<session::SignedOut>(session.state()));
    drain();
    EXPECT_NE(router.topLocation(), launch);
    EXPECT_EQ(router.topLocation(), "/auth");
}

TEST_F(CompositionTest, TheMediaServicesAreTheProgramsOwn) {
    composeServices(registry, inputs());
    auto* platform = dynamic_cast<media::DeviceMediaPlatform*>(&registry.get<media::MediaPlatform>());
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->mediaDirectoryPath(), storage::mediaStoreFolders().first());
    EXPECT_TRUE(platform->posterFolder().startsWith(QDir(dir.path()).path()));
    EXPECT_NE(dynamic_cast<media::HttpBlobTransport*>(&registry.get<media::BlobTransport>()), nullptr);
    EXPECT_EQ(registry.get<media::AvatarCache>().root(), storage::avatarCacheRoot());
    registry.get<media::MediaStore>();
    registry.get<media::AttachmentUploadManager>();
    registry.get<media::AttachmentDownloader>();
    registry.get<media::ChannelAttachmentDownloader>();
    registry.get<media::DownloadPauseGuard>();
    registry.get<media::AttachmentSender>();
    registry.get<media::ThumbnailLoader>();
    registry.get<media::FaceDirectory>();
    // The sync engine hands its pictures, removals and resumes to them.
    auto* faces = dynamic_cast<media::DirectoryFaceHandOffs*>(&registry.get<sync::FaceUpdates>());
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(dynamic_cast<media::DirectoryFaceHandOffs*>(&registry.get<sync::DeletedAccounts>()), faces);
    EXPECT_EQ(dynamic_cast<media::DirectoryFaceHandOffs*>(&registry.get<social::FriendFaces>()), faces);
    EXPECT_NE(dynamic_cast<media::StoreMediaRemoval*>(&registry.get<messages::MediaFileRemover>()), nullptr);
    EXPECT_NE(dynamic_cast<media::StoreMediaRemoval*>(&registry.get<community::ChannelMedia>()), nullptr);
    EXPECT_NE(dynamic_cast<media::ManagerUploadResume*>(&registry.get<sync::UploadResumePorts>()), nullptr);
    // The views' avatars and names, and the database's back-up exclusion.
    EXPECT_EQ(&registry.get<media::FaceReads>(), &registry.get<media::FaceDirectory>());
    EXPECT_EQ(&registry.get<media::AvatarReads>(), &registry.get<media::AvatarCache>());
    EXPECT_NE(dynamic_cast<media::PlatformBackupExclusion*>(&registry.get<storage::BackupExclusion>()), nullptr);
    // A group's picture is set through the picture flow.
    EXPECT_NE(dynamic_cast<groups::FlowGroupPictures*>(&registry.get<groups::GroupPictures>()), nullptr);
    // Without a host nothing is excluded and free space is unknown.
    runTask(registry.get<storage::AppDatabase>().open());
    EXPECT_EQ(runTask(platform->freeDiskBytes()), std::nullopt);
}

// The areas contribute every signed-in service to the signed-in scope, at
// the places the session has always started and stopped them; each member
// of a scope runs the very instance registered under its own type.
TEST_F(CompositionTest, TheAreasContributeTheSignedInScopeInTheSessionsOrder) {
    composeServices(registry, inputs());
    const auto& parts = registry.get<session::SessionParts>();
    EXPECT_EQ(parts.startOrder(), (std::vector<QString>{"socket", "call signals", "router", "channels", "outbox",
                                                        "friends", "presence", "unread", "own presence", "uploads"}));
    EXPECT_EQ(parts.stopOrder(), (std::vector<QString>{"router", "call signals", "channels", "socket", "outbox",
                                                       "uploads", "friends", "presence", "unread", "own presence"}));
    const std::unique_ptr<session::SessionScope> scope = parts.open();
    const auto step = [&](const char* name) -> session::SessionService* {
        auto* handle = dynamic_cast<session::SessionHandle*>(scope->member(QString::fromLatin1(name)));
        return handle ? &handle->target() : nullptr;
    };
    EXPECT_EQ(step("socket"), &registry.get<WsManager>());
    EXPECT_EQ(step("router"), &registry.get<sync::MessageRouter>());
    EXPECT_EQ(step("call signals"), static_cast<session::SessionService*>(&registry.get<rooms::CallSignalIntake>()));
    EXPECT_EQ(step("outbox"), &registry.get<sync::OutboxManager>());
    EXPECT_EQ(step("uploads"), &registry.get<sync::AttachmentUploadResumer>());
    EXPECT_EQ(step("friends"), &registry.get<social::FriendsSyncManager>());
    EXPECT_EQ(step("presence"), &registry.get<social::FriendPresenceSync>());
    EXPECT_EQ(step("unread"), &registry.get<community::CommunityUnreadSync>());
    EXPECT_EQ(step("own presence"), &registry.get<social::PresenceReporter>());
    EXPECT_EQ(step("channels"),
              static_cast<session::SessionService*>(&registry.get<notification::DesktopChannelNotificationListener>()));
    EXPECT_TRUE(registry.isRegistered<session::PrekeyStock>());
    // The signed-in services see the window through the lifecycle service.
    EXPECT_EQ(dynamic_cast<AppLifecycleService*>(&registry.get<social::WindowStates>()),
              &registry.get<AppLifecycleService>());
    // The session controller exists once the router does, and is the one
    // the screens see.
    EXPECT_EQ(dynamic_cast<auth::AuthBloc*>(&registry.get<session::AuthSession>()), &registry.get<auth::AuthBloc>());
    EXPECT_TRUE(registry.isRegistered<session::SessionNotifications>());
    EXPECT_TRUE(registry.isRegistered<session::SessionRing>());
}

// Calls and voice channels run in the device's one media room over the
// call signalling of the realtime socket, and can place calls where media
// frames can be encrypted.
TEST_F(CompositionTest, CallsAndVoiceChannelsShareTheDevicesOneRoom) {
    composeServices(registry, inputs());
    auto& leases = registry.get<rooms::RoomLeases>();
    EXPECT_EQ(dynamic_cast<rooms::RoomLeases*>(&registry.get<calls::CallRooms>()), &leases);
    EXPECT_EQ(dynamic_cast<rooms::RoomLeases*>(&registry.get<calls::ChannelRooms>()), &leases);
    EXPECT_EQ(dynamic_cast<rooms::RoomLeases*>(&registry.get<calls::RoomMedia>()), &leases);
    EXPECT_EQ(dynamic_cast<rooms::RoomLeases*>(&registry.get<calls::RoomMediaTalk>()), &leases);
    EXPECT_NE(dynamic_cast<calls::SignalingServiceCallSignals*>(&registry.get<calls::CallSignals>()), nullptr);
    EXPECT_EQ(registry.get<conversations::FrameEncryption>().here(), registry.get<rooms::RoomFrameEncryption>().here());
    EXPECT_TRUE(registry.get<conversations::FrameEncryption>().here());
}

// The program is composed from the area modules alone: each adds its own
// routes (screen, QML file, factory) and its QML module, which the router
// and the QML engine set-up iterate.
// A channel's permissions route makes the exceptions page over the
// channel's own holder, named after the channel it was opened for; it takes
// only the channel's arguments.
TEST_F(CompositionTest, AChannelsPermissionsRouteMakesItsExceptionsPage) {
    composeServices(registry, inputs());
    const shell::RouteScreenEntry* entry =
        registry.get<shell::RouteScreens>().find(QStringLiteral("channel-overrides"));
    ASSERT_NE(entry, nullptr);
    notification::ChannelRouteArgs args;
    args.serverId = QStringLiteral("s1");
    args.channelId = QStringLiteral("c1");
    args.channelName = QStringLiteral("general");
    const std::any extra = args;
    EXPECT_TRUE(entry->acceptsExtra(extra));
    EXPECT_FALSE(entry->acceptsExtra(std::any(QStringLiteral("c1"))));
    const QString location = QStringLiteral("/servers/s1/channels/c1/permissions");
    auto screen = entry->make(shell::RouteContext{
        location,
        location,
        {{QStringLiteral("serverId"), QStringLiteral("s1")}, {QStringLiteral("channelId"), QStringLiteral("c1")}},
        extra,
        registry.get<shell::Router>()});
    ASSERT_NE(screen, nullptr);
    auto* facade = qobject_cast<channel::ChannelOverridesFacade*>(screen->facade());
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(facade->channelName(), QStringLiteral("general"));
    EXPECT_EQ(facade->status(), QStringLiteral("loading"));
    screen->close();
}

TEST_F(CompositionTest, TheAreasContributeTheirRoutesAndQmlModules) {
    composeServices(registry, inputs());
    std::vector<QString> uris;
    for (const QmlModule& module : registry.get<QmlModules>().all()) uris.push_back(module.uri);
    EXPECT_EQ(uris, (std::vector<QString>{"Kavru.Shell", "Kavru.Account", "Kavru.Settings", "Kavru.Forwarding",
                                          "Kavru.MediaViews", "Kavru.Groups", "Kavru.Emoji", "Kavru.Thread",
                                          "Kavru.Conversations", "Kavru.Chat", "Kavru.Friends", "Kavru.Servers",
                                          "Kavru.Channel", "Kavru.SecretChannel", "Kavru.YourBots", "Kavru.WhatsNew",
                                          "Kavru.Calls", "Kavru.Voice"}));
    // The Qt Quick tests and the gallery add the very same modules.
    ServiceRegistry views;
    test::addAreaQmlModules(views);
    std::vector<QString> viewUris;
    for (const QmlModule& module : views.get<QmlModules>().all()) viewUris.push_back(module.uri);
    EXPECT_EQ(viewUris, uris);
    struct Case {
        const char* screen;
        const char* module;
    };
    const Case cases[] = {
        {"launch", "Shell"},
        {"shell", "Shell"},
        {"not-found", "Shell"},
        {"sign-in", "Account"},
        {"create-account", "Account"},
        {"check-email", "Account"},
        {"forgot-password", "Account"},
        {"reset-password", "Account"},
        {"device-picker", "Account"},
        {"change-password", "Account"},
        {"devices", "Account"},
        {"blocked-users", "Account"},
        {"profile", "Account"},
        {"user-profile", "Account"},
        {"media-preview", "MediaViews"},
        {"photo-viewer", "MediaViews"},
        {"video-viewer", "MediaViews"},
        {"create-group", "Groups"},
        {"group-info", "Groups"},
        {"conversation-list", "Conversations"},
        {"start-chat", "Conversations"},
        {"new-chat", "Conversations"},
        {"chat", "Chat"},
        {"friends", "Friends"},
        {"server-list", "Servers"},
        {"join-server", "Servers"},
        {"create-server", "Servers"},
        {"server", "Servers"},
        {"channel", "Channel"},
        {"channel-overrides", "Channel"},
        {"your-bots", "YourBots"},
        {"incoming-call", "Calls"},
        {"outgoing-call", "Calls"},
        {"active-call", "Calls"},
    };
    const auto& routes = registry.get<shell::RouteScreens>();
    for (const Case& c : cases) {
        const shell::RouteScreenEntry* entry = routes.find(QString::fromLatin1(c.screen));
        ASSERT_NE(entry, nullptr) << c.screen;
        EXPECT_TRUE(entry->qmlFile.startsWith(QStringLiteral("qrc:/qt/qml/Kavru/%1/").arg(c.module))) << c.screen;
        EXPECT_TRUE(entry->make) << c.screen;
    }
}

// The signed-in scope opens, starts, stops and closes twice over the same
// services (no service answers at this
// address: the prekey top-up fails quietly, the socket keeps trying on the
// manual clock).
TEST_F(CompositionTest, TheSignedInServicesStartAndStopInTheControllersOrder) {
    composeServices(registry, inputs());
    runTask(registry.get<storage::AppDatabase>().open());
    auto& ws = registry.get<WsManager>();
    auto& router = registry.get<sync::MessageRouter>();
    std::unique_ptr<session::SessionScope> scope;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        runTask(test::startSignedInServices(registry, scope));
        EXPECT_TRUE(router.running());
        EXPECT_NE(ws.state(), WsConnectionState::disconnected);
        runTask(test::stopSignedInServices(registry, scope));
        EXPECT_EQ(scope, nullptr);
        EXPECT_FALSE(router.running());
        EXPECT_EQ(ws.state(), WsConnectionState::disconnected);
    }
}

// An old database file is wiped at start-up together with the session's
// keychain items and the media folders, through the program's own wiring.
TEST_F(CompositionTest, TheUpgradeWipeReachesTheKeychainAndTheFolders) {
    const QString root = storage::sharedStorageRoot();
    QDir().mkpath(root);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QDir(root).filePath("mavrel.db").toUtf8().constData(), &raw), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(raw, "CREATE TABLE messages (id TEXT); PRAGMA user_version = 32;", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(raw);
    }
    const QString avatar = QDir(storage::avatarCacheRoot()).filePath("a.jpg");
    QDir().mkpath(storage::avatarCacheRoot());
    QFile(avatar).open(QIODevice::WriteOnly);

    composeServices(registry, inputs());
    auto& tokens = registry.get<TokenStorage>();
    runTask(tokens.saveTokens("access", "refresh", "user-1", 7));
    ASSERT_EQ(runTask(tokens.getAccessToken()), std::optional<QString>("access"));

    runTask(registry.get<storage::AppDatabase>().open());

    FileKeychainStore reread(keychainFile());
    for (const QString& key : storage::upgradeWipeKeychainKeys())
        EXPECT_FALSE(runTask(reread.read(key))) << key.toStdString() << " survived the wipe";
    EXPECT_FALSE(QFile::exists(avatar));
}

// The conversation areas reach each other through the real bindings, not
// the placeholders each area falls back on.
TEST_F(CompositionTest, TheConversationAreasAreBoundToEachOther) {
    composeServices(registry, inputs());
    EXPECT_NE(dynamic_cast<chat::WorkspacePanes*>(&registry.get<conversations::ConversationPanes>()), nullptr);
    EXPECT_NE(dynamic_cast<chat::ChatMediaPreview*>(&registry.get<chat::AttachPreview>()), nullptr);
    EXPECT_NE(dynamic_cast<conversations::ListRefreshOnChange*>(&registry.get<groups::ConversationListRefresh>()),
              nullptr);
    EXPECT_NE(dynamic_cast<conversations::ConversationGroupsNavigator*>(&registry.get<groups::GroupsNavigator>()),
              nullptr);
    EXPECT_NE(dynamic_cast<conversations::CreateGroupThroughDoors*>(&registry.get<conversations::GroupCreation>()),
              nullptr);
    auto* verbs = dynamic_cast<chat::ChatDoorVerbs*>(&registry.get<chat::MessageForwarding>());
    ASSERT_NE(verbs, nullptr);
    EXPECT_EQ(dynamic_cast<chat::ChatDoorVerbs*>(&registry.get<chat::MessageReporting>()), verbs);

    // The chat's verbs ask the window's doors, with the report's place.
    QStringList asked;
    auto& doors = registry.get<shell::ViewDoors>();
    QObject::connect(&doors, &shell::ViewDoors::forwardMessage, [&](const QString& id) { asked << "forward " + id; });
    QObject::connect(&doors, &shell::ViewDoors::reportMessage,
                     [&](const QString& id, const QString& place) { asked << "report " + id + " " + place; });
    // Group creation hands the views the groups area's screens.
    QObject::connect(&doors, &shell::ViewDoors::createGroup, [&](QObject* screens) {
        asked << (screens == &registry.get<groups::GroupsScreens>() ? "create group" : "create group elsewhere");
    });
    storage::Message message;
    message.id = "m1";
    verbs->forwardStoredMessage(message);
    EXPECT_TRUE(verbs->reportOffered());
    verbs->reportStoredMessage(message, true, {});
    verbs->reportStoredMessage(message, false, {});
    registry.get<conversations::GroupCreation>().openCreateGroup();
    EXPECT_EQ(asked, QStringList({"forward m1", "report m1 group", "report m1 direct", "create group"}));
}

// A profile's "Report" reaches the report sheet over the window, with what
// the sheet needs to name the user.
TEST_F(CompositionTest, AProfilesReportAsksTheWindowsDoors) {
    composeServices(registry, inputs());
    ASSERT_TRUE(registry.isRegistered<account::UserReports>());
    auto& reports = registry.get<account::UserReports>();
    EXPECT_NE(dynamic_cast<account::UserReportsThroughDoors*>(&reports), nullptr);
    QStringList asked;
    QObject::connect(&registry.get<shell::ViewDoors>(), &shell::ViewDoors::reportUser,
                     [&](bool isBot, const QString& name, const QString& id, const QString& username) {
                         asked << QStringList{isBot ? "bot" : "person", name, id, username}.join('|');
                     });
    reports.reportUser(false, "Ada Yılmaz", "u-ada", "ada");
    reports.reportUser(false, "", "u-bob", "");
    EXPECT_EQ(asked, QStringList({"person|Ada Yılmaz|u-ada|ada", "person||u-bob|"}));
}

// The shell's docked bar is the voice area's own, whose Share opens its box
// through the window's doors; the full-screen share view takes the
// window's full screen.
TEST_F(CompositionTest, TheVoiceBarIsTheVoiceAreasAndItsShareBoxOpensOverTheWindow) {
    composeServices(registry, inputs());
    auto* bar = qobject_cast<voice::VoiceBarScreen*>(registry.get<shell::VoiceBarHostFacade>().voiceBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar->chevron(), nullptr);
    EXPECT_NE(dynamic_cast<calls::DoorShareBoxWindow*>(&registry.get<voice::ShareBoxWindow>()), nullptr);
    EXPECT_EQ(dynamic_cast<WindowFullScreenDisplay*>(&registry.get<calls::ShareFullScreenDisplay>()),
              &registry.get<WindowFullScreenDisplay>());
}

// A created group opens as the start-chat flow's conversations do: the
// creation page leaves first, then the conversation is pushed.
TEST(ConversationBindings, ACreatedGroupReplacesItsCreationPage) {
    struct Case {
        QStringList before;
        bool fromPage;
        QStringList after;
    };
    const std::vector<Case> cases{
        {{"/home", "/group/create"}, true, {"/home", "/chat/c1"}},
        {{"/home"}, false, {"/home", "/chat/c1"}},
        {{"/group/create"}, true, {"/home", "/chat/c1"}},
    };
    for (const Case& c : cases) {
        conversations::test::FakeNavigation navigation;
        navigation.stack = c.before;
        conversations::ConversationGroupsNavigator(navigation).openCreatedConversation("c1", c.fromPage);
        EXPECT_EQ(navigation.stack, c.after) << c.before.join(",").toStdString();
    }
}

// The chat's picked files go to the preview as they were picked, and what
// the preview lets through comes back as the files to send.
class AnsweringPreviews final : public media_views::MediaPreviews {
public:
    using MediaPreviews::MediaPreviews;
    QCoro::Task<media_views::PreviewOutcome> present(QString caption, std::vector<media::PickedFile> files,
                                                     bool community) override {
        askedCaption = caption;
        askedFiles = std::move(files);
        askedCommunity = community;
        co_return answer;
    }
    QString askedCaption;
    std::vector<media::PickedFile> askedFiles;
    bool askedCommunity = true;
    media_views::PreviewOutcome answer;
};

TEST_F(CompositionTest, TheAttachPreviewCarriesTheFilesBothWays) {
    composeServices(registry, inputs());
    AnsweringPreviews previews(registry.get<shell::Router>());
    chat::ChatMediaPreview preview(previews);
    // A picked file crosses the preview as a file (path, length, time of
    // last change), a pasted one as bytes.
    previews.answer = std::vector<media_views::OutgoingAttachment>{{bytesOf("abc"), "a.png", "first"},
                                                                   {Bytes{}, "b.pdf", "", "/picked/b.pdf", 2, 77}};
    auto sent =
        runTask(preview.present("hello", {{.bytes = bytesOf("abc"), .name = "a.png"},
                                          {.name = "b.pdf", .path = "/picked/b.pdf", .size = 2, .modifiedNs = 77}}));
    EXPECT_EQ(previews.askedCaption, "hello");
    EXPECT_FALSE(previews.askedCommunity);
    ASSERT_EQ(previews.askedFiles.size(), 2u);
    EXPECT_EQ(previews.askedFiles[1].name, "b.pdf");
    EXPECT_TRUE(previews.askedFiles[1].bytes.empty());
    EXPECT_EQ(previews.askedFiles[1].path, "/picked/b.pdf");
    EXPECT_EQ(previews.askedFiles[1].length(), 2);
    EXPECT_EQ(previews.askedFiles[1].modifiedNs, 77);
    ASSERT_TRUE(sent.has_value());
    ASSERT_EQ(sent->size(), 2u);
    EXPECT_EQ((*sent)[0].fileName, "a.png");
    EXPECT_EQ((*sent)[0].content.bytes, bytesOf("abc"));
    EXPECT_FALSE((*sent)[0].content.onDisk());
    EXPECT_EQ((*sent)[0].caption, "first");
    EXPECT_EQ((*sent)[1].caption, "");
    EXPECT_EQ((*sent)[1].content.path, "/picked/b.pdf");
    EXPECT_EQ((*sent)[1].content.length(), 2);
    EXPECT_EQ((*sent)[1].content.modifiedNs, 77);

    previews.answer = std::nullopt;
    EXPECT_FALSE(runTask(preview.present("", {{.bytes = bytesOf("abc"), .name = "a.png"}})).has_value());
}

// The workspace's chat pane is the chat view of the selected conversation.
TEST_F(CompositionTest, TheWorkspacesChatPaneIsTheChatView) {
    composeServices(registry, inputs());
    runTask(registry.get<storage::AppDatabase>().open());
    conversations::ConversationFacts facts;
    conversations::ConversationPane pane = registry.get<conversations::ConversationPanes>().chatPane("c1", facts);
    ASSERT_NE(pane.screen, nullptr);
    EXPECT_EQ(pane.qmlFile, QString::fromLatin1(chat::kChatViewQml));
    EXPECT_NE(qobject_cast<chat::ChatViewFacade*>(pane.screen->facade()), nullptr);
    pane.screen->close();
}

// The conversation screens hand their views the verbs of a conversation,
// made for each screen over the program's services: "New group" from the
// list's or the chat's verbs asks the window's doors.
TEST_F(CompositionTest, TheConversationScreensHandTheirViewsVerbsOverTheProgramsServices) {
    composeServices(registry, inputs());
    runTask(registry.get<storage::AppDatabase>().open());
    const shell::RouteScreenEntry* list = registry.get<shell::RouteScreens>().find(QStringLiteral("conversation-list"));
    ASSERT_NE(list, nullptr);
    const std::any none;
    std::unique_ptr<shell::RouteScreen> listScreen = list->make(
        shell::RouteContext{QStringLiteral("/home"), QStringLiteral("/home"), {}, none, registry.get<shell::Router>()});
    conversations::ConversationPane chatPane =
        registry.get<conversations::ConversationPanes>().chatPane("c1", conversations::ConversationFacts{});
    bool asked = false;
    QObject::connect(&registry.get<shell::ViewDoors>(), &shell::ViewDoors::createGroup, [&] { asked = true; });
    std::vector<conversations::ConversationVerbs*> seen;
    for (shell::RouteScreen* screen : {listScreen.get(), chatPane.screen.get()}) {
        auto* verbs = qobject_cast<conversations::ConversationVerbs*>(
            screen->facade()->property("conversationVerbs").value<QObject*>());
        ASSERT_NE(verbs, nullptr);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), verbs), seen.end()) << "each screen has its own";
        seen.push_back(verbs);
        asked = false;
        verbs->openCreateGroup();
        EXPECT_TRUE(asked);
    }
    chatPane.screen->close();
}

// The engine's set-up makes the thread's and the emoji picker's views over
// the program's own services: attachments through the media store, links
// through the session's door, the user's emoji preferences.
TEST_F(CompositionTest, TheThreadAndEmojiViewsAreMadeOverTheProgramsServices) {
    composeServices(registry, inputs());
    EXPECT_NE(dynamic_cast<thread::StoreAttachmentMedia*>(&registry.get<thread::AttachmentMedia>()), nullptr);
    EXPECT_EQ(registry.get<thread::LinkTargets>().webHost(), AppConstants::webHost());
    EXPECT_NO_THROW(registry.get<EmojiPrefsService>());
    EXPECT_NO_THROW(registry.get<emoji::EmojiCatalogueStore>());
}

}  // namespace
}  // namespace kavru

namespace kavru {
namespace {

// The notifications stand where the sync engine, the session controller and
// the chat look for them.
TEST_F(CompositionTest, TheNotificationsAreWiredIntoTheEngineTheSessionAndTheChat) {
    using namespace notification;
    composeServices(registry, inputs());
    EXPECT_EQ(dynamic_cast<DesktopWsMessageNotifier*>(&registry.get<sync::ConversationNotices>()),
              &registry.get<DesktopWsMessageNotifier>());
    EXPECT_EQ(dynamic_cast<DesktopChannelNotificationListener*>(&registry.get<sync::SecretChannelNotices>()),
              &registry.get<DesktopChannelNotificationListener>());
    EXPECT_EQ(dynamic_cast<DesktopFriendNotifier*>(&registry.get<sync::FriendRequestNotices>()),
              &registry.get<DesktopFriendNotifier>());
    EXPECT_EQ(dynamic_cast<ViewingFocus*>(&registry.get<sync::ConversationFocus>()), &registry.get<ViewingFocus>());
    EXPECT_NE(dynamic_cast<SessionNotificationSteps*>(&registry.get<session::SessionNotifications>()), nullptr);
    EXPECT_EQ(dynamic_cast<VoipPushBridge*>(&registry.get<session::SessionRing>()), &registry.get<VoipPushBridge>());
    EXPECT_NE(dynamic_cast<chat::RouterConversationOnScreen*>(&registry.get<chat::ConversationOnScreen>()), nullptr);
    EXPECT_NE(dynamic_cast<shell::RouterAppNavigator*>(&registry.get<AppNavigator>()), nullptr);
    EXPECT_NE(dynamic_cast<shell::WorkspaceContentPanes*>(&registry.get<ContentPanes>()), nullptr);
    // The desktop draws its own notifications, as its flag says.
    EXPECT_EQ(dynamic_cast<DesktopCallDoorbell*>(&registry.get<CallDoorbell>()) != nullptr,
              AppConstants::drawsOwnNotifications);
    // The router is attached: the navigator answers its top location.
    EXPECT_EQ(registry.get<AppNavigator>().topLocation(), registry.get<shell::Router>().topLocation());

    // A server's members reach the face directory's rows.
    auto& db = registry.get<storage::AppDatabase>();
    runTask(db.open());
    auto& faces = registry.get<MemberFaces>();
    EXPECT_NE(dynamic_cast<DirectoryMemberFaces*>(&faces), nullptr);
    ServerMember member;
    member.userId = QStringLiteral("u7");
    member.displayName = QStringLiteral("Deniz");
    member.username = QStringLiteral("deniz");
    runTask(faces.record({member}));
    const auto names = runTask(db.run(storage::q::faceDirectoryNames, QStringLiteral("user"), QStringList{"u7"}));
    ASSERT_EQ(names.count(QStringLiteral("u7")), 1u);
    EXPECT_EQ(names.at(QStringLiteral("u7")).displayName, QStringLiteral("Deniz"));
    EXPECT_EQ(names.at(QStringLiteral("u7")).username, QStringLiteral("deniz"));
}

}  // namespace
}  // namespace kavru
