/*
 * Wires the channel area into the service registry and builds its screens. registerChannel keeps
 * the theme getter, registers the services and then adds the text kind and two routes. Opening the
 * "channel" route takes the arguments from the navigation extra, lets ChannelKinds find the maker
 * for the kind and, for text, ends in a ChannelScreen, which joins a chat state holder to a view
 * facade; the workspace pane gets the same screen without a router. QML types are registered
 * later, by the callback that addChannelQmlModule leaves with QmlModules.
 */
#include "features/channel/channel_module.h"

#include "base/async/guarded.h"
#include "base/async/lifetime.h"
#include "base/async/spawn.h"
#include "base/registry/service_registry.h"
#include "core/community/channel_overrides.h"
#include "core/community/command_form_model.h"
#include "core/media/attachment_download.h"
#include "core/network/server_api.h"
#include "core/network/session_tokens.h"
#include "core/storage/queries.h"
#include "core/storage/watches.h"
#include "core/settings/draft_store.h"
#include "core/community/notification_levels.h"
#include "core/community/server_channels_bloc.h"
#include "features/channel/channel_adapters.h"
#include "features/channel/channel_kinds.h"
#include "features/channel/channel_list.h"
#include "features/channel/channel_list_view_texts.h"
#include "features/channel/channel_overrides_page.h"
#include "features/channel/channel_popup_texts.h"
#include "features/channel/channel_texts.h"
#include "features/channel/channel_view.h"
#include "features/media_views/media_preview_screen.h"
#include "features/media_views/media_viewers.h"
#include "features/servers/server_channels_port.h"
#include "features/servers/server_route_args.h"
#include "features/shell/router.h"
#include "features/shell/view_doors.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/theme_controller.h"
#include "shared/theme/text_map.h"

#include <QQmlEngine>

namespace kavru::channel {

namespace {

// The permissions of one channel's cached row; nothing while it has none,
// nor when they did not change.
storage::Watch<std::optional<Permissions>> channelRightsWatch(storage::AppDatabase& db, QString serverId,
                                                              QString channelId) {
    // The query depends on the whole server_channels table, so writes for other channels can rerun
    // it as well; the comparison and the last function keep such runs from reaching the listener.
    return storage::Watch<std::optional<Permissions>>(
        &db, {QStringLiteral("server_channels")},
        [serverId, channelId](storage::Conn& c) -> std::optional<Permissions> {
            for (const storage::CachedChannel& channel : storage::q::cachedChannels(c, serverId))
                if (channel.id == channelId) return Permissions::fromCache(channel.permissions);
            // An empty result is held back by the last function, so when the cached row disappears
            // the screen keeps the rights it had.
            return std::nullopt;
        },
        true, [](const std::optional<Permissions>& rights) { return rights.has_value(); });
}

// One channel's screen: its state holder and the view's facade. The
// holder closes with the screen.
class ChannelScreen final : public shell::RouteScreen {
public:
    // The holder is opened first because the facade is built on it. The right to manage messages
    // is taken from the route arguments at this moment; later changes reach the facade through the
    // watch below.
    ChannelScreen(ServiceRegistry& r, ThemeController& theme, const notification::ChannelRouteArgs& args, bool wide)
        : bloc_(r.get<ChannelChats>().open(args.channelId, args.serverId,
                                           permits(args.permissions, Permission::manageMessages))),
          facade_(std::make_unique<ChannelViewFacade>(*bloc_, theme, r.get<AppChannelPictures>(), &r.get<DraftStore>(),
                                                      args, wide)) {
        // The command form's channel pickers read the server's channels when
        // they open; its role pickers and the mention picker take the
        // server's roles once read.
        facade_->offerLevels(r.get<community::NotificationLevels>());
        // Someone's message is reported through the window's report sheet.
        facade_->onReport = [&doors = r.get<shell::ViewDoors>()](const ChannelMessageReport& m) {
            doors.askReportChannelMessage(m.channelId, m.messageId, m.senderId, m.senderIsBot, m.displayName, m.handle);
        };
        // The user's rights in the channel, as the cached row has them now.
        rightsWatch_ =
            channelRightsWatch(r.get<storage::AppDatabase>(), args.serverId, args.channelId)
                .listen([this](const std::optional<Permissions>& rights) { facade_->setPermissions(rights); });
        // A rename elsewhere reaches the open page through the cached row.
        nameWatch_ = storage::q::watchCachedChannelName(r.get<storage::AppDatabase>(), args.channelId)
                         .listen([this](const std::optional<QString>& name) {
                             // Without a cached row there is no name, and the title from the route
                             // arguments stays.
                             if (name) facade_->setChannelName(*name);
                         });
        ServerApi& servers = r.get<ServerApi>();
        // The loader is only handed over here; the channels are not read until a picker asks for
        // them.
        facade_->popups()->setChannelLoader(community::channelOptionLoader(servers, args.serverId));
        // Runs beside the screen, which opens without waiting for the roles.
        spawn(readRoles(servers, args.serverId), "channel roles");
    }
    ~ChannelScreen() override {
        // The order matters. The watches go first because their listeners use the facade, then the
        // lifetime ends so that a role read in progress cannot come back to it, and the facade
        // goes before the holder it refers to is closed.
        nameWatch_.cancel();
        rightsWatch_.cancel();
        lifetime_.end();
        facade_.reset();
        bloc_->close();
    }
    QObject* facade() override { return facade_.get(); }
    // The destructor closes the holder again after this, so the holder's close() has to bear being
    // called twice.
    void close() override { bloc_->close(); }
    // Gives the maker the typed facade, so it can set the navigation callbacks before handing the
    // screen out.
    ChannelViewFacade& view() { return *facade_; }

private:
    // The server id is taken by value because the coroutine goes on after the constructor, and the
    // arguments given to it, are gone.
    QCoro::Task<> readRoles(ServerApi& servers, QString serverId) {
        // Taken before the first wait, so that the end of the screen's lifetime during the request
        // is noticed.
        const auto guard = lifetime_.guard();
        std::optional<std::vector<Role>> roles;
        try {
            roles = co_await guarded(guard, servers.listRoles(serverId));
        } catch (const OwnerGone&) {
            // Passed on, so that a closed screen ends the coroutine here and is not handled as a
            // failed read by the catch-all below.
            throw;
        } catch (...) {
            // Without them the pickers offer people only.
        }
        // Reached with roles only if the read succeeded while the screen still existed, so the
        // facade may be used.
        if (roles) facade_->popups()->setRoles(std::move(*roles));
    }

    // Declared before the facade, which holds a reference to it: members are built in this order
    // and destroyed in reverse.
    std::unique_ptr<ChannelChatBloc> bloc_;
    std::unique_ptr<ChannelViewFacade> facade_;
    Subscription nameWatch_;
    Subscription rightsWatch_;
    Lifetime lifetime_;
};

// One channel's permission exceptions: the holder made from the channel's
// route arguments and the page's facade. The holder closes with the screen.
class ChannelOverridesScreen final : public shell::RouteScreen {
public:
    ChannelOverridesScreen(ServiceRegistry& r, ThemeController& theme, const notification::ChannelRouteArgs& args)
        : bloc_(r.get<community::ApiChannelOverridesPorts>(), r.get<social::ServerPermissionsNudge>(), args.channelId,
                args.role, args.serverId),
          facade_(std::make_unique<ChannelOverridesFacade>(bloc_, theme, args.channelName)) {}
    ~ChannelOverridesScreen() override {
        // The facade refers to the holder, so it is destroyed before the holder closes.
        facade_.reset();
        bloc_.close();
    }
    QObject* facade() override { return facade_.get(); }
    void close() override { bloc_.close(); }
    ChannelOverridesFacade& view() { return *facade_; }

private:
    // Held by value and declared ahead of the facade, whose construction already needs it.
    community::ChannelOverridesBloc bloc_;
    std::unique_ptr<ChannelOverridesFacade> facade_;
};

// The channel a route was opened for: by a notification (its arguments) or
// by the server screen (its push); none for anything else.
std::optional<notification::ChannelRouteArgs> channelArgsOf(const std::any& extra) {
    // The pointer form of any_cast gives null for another type where the reference form would
    // throw, so the accepted types can be tried in turn and an empty extra falls through to none.
    if (const auto* args = std::any_cast<notification::ChannelRouteArgs>(&extra)) return *args;
    // The server screens push their own argument type, which is converted here so that the rest
    // deals with one type.
    if (const auto* push = std::any_cast<servers::ChannelPush>(&extra)) return channelRouteArgsOf(push->channel);
    return std::nullopt;
}

// The channels column's list in the server workspace.
class WorkspaceChannelListViews final : public servers::ChannelListViews {
public:
    // Takes a getter for the theme and calls it in open(), so no theme controller has to exist
    // when this object is made.
    WorkspaceChannelListViews(std::function<ThemeController&()> theme, CollapsedSectionsService& collapsed,
                              social::VoicePresenceStore& presence, community::NotificationLevels& levels)
        : theme_(std::move(theme)), collapsed_(collapsed), presence_(presence), levels_(levels) {}
    std::unique_ptr<QObject> open(community::ServerChannelsBloc& holder, const servers::ServerRouteArgs& s) override {
        // The right to manage channels is read from the server's arguments once and stays fixed
        // for the life of the list; a changed right takes a newly opened list.
        return std::make_unique<ChannelListFacade>(holder, theme_(), collapsed_, presence_, levels_, s.serverId,
                                                   permits(s.permissions, Permission::manageChannels));
    }
    QString viewQml() const override { return QStringLiteral("qrc:/qt/qml/Kavru/Channel/ChannelList.qml"); }

private:
    std::function<ThemeController&()> theme_;
    CollapsedSectionsService& collapsed_;
    social::VoicePresenceStore& presence_;
    community::NotificationLevels& levels_;
};

// The theme views follow, as composition hands it over.
std::function<ThemeController&()>& channelTheme() {
    // One getter shared by all screen makers here. It is empty until registerChannel sets it, and
    // calling an empty std::function throws, so registration must come before any screen is
    // opened.
    static std::function<ThemeController&()> theme;
    return theme;
}

}  // namespace

// Each call makes a separate state holder, owned by the caller, over the adapters that all open
// channels share.
std::unique_ptr<ChannelChatBloc> ChannelChats::open(QString channelId, QString serverId, bool canManage) {
    return std::make_unique<ChannelChatBloc>(history_, socket_, reading_, files_, uploads_, device_, clock_, random_,
                                             std::move(channelId), std::move(serverId), canManage);
}

void registerChannel(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    // Set before anything else, because the makers registered below read it when they run.
    channelTheme() = std::move(theme);
    // Reaches for QmlModules at once, so that service must already be in the registry, as must
    // RouteScreens for the routes further down.
    addChannelQmlModule(registry);
    // The lazy factories run at the first request, so their order here is free and a service they
    // need may be registered later.
    registry.registerLazySingleton<ApiChannelHistory>([](ServiceRegistry& r) {
        return std::make_unique<ApiChannelHistory>(r.get<ChannelApi>(), r.get<ChannelCommandsApi>());
    });
    registry.registerLazySingleton<WsChannelSocket>([](ServiceRegistry& r) {
        return std::make_unique<WsChannelSocket>(r.get<WsManager>(), r.get<SocketEvents>(),
                                                 r.get<social::ServerPermissionsNudge>());
    });
    registry.registerLazySingleton<AppChannelReading>([](ServiceRegistry& r) {
        return std::make_unique<AppChannelReading>(r.get<social::WindowStates>(),
                                                   r.get<notification::NotificationRouter>(),
                                                   r.get<community::CommunityUnreadStore>(), r.get<ReadPositionApi>());
    });
    registry.registerLazySingleton<StoreChannelFiles>(
        [](ServiceRegistry& r) { return std::make_unique<StoreChannelFiles>(r.get<media::MediaStore>()); });
    registry.registerLazySingleton<ManagerChannelUploads>([](ServiceRegistry& r) {
        return std::make_unique<ManagerChannelUploads>(r.get<media::AttachmentUploadManager>(),
                                                       r.get<media::AttachmentSender>());
    });
    registry.registerLazySingleton<AppChannelPictures>([](ServiceRegistry& r) {
        return std::make_unique<AppChannelPictures>(
            r.get<media::MediaPlatform>(), r.get<media::MediaStore>(), r.get<media::ChannelAttachmentDownloader>(),
            r.get<media_views::MediaPreviews>(), r.get<media_views::MediaViewers>());
    });
    // Brings the adapters above together; ChannelScreen asks this one service for its state holder
    // and needs to know none of them.
    registry.registerLazySingleton<ChannelChats>([](ServiceRegistry& r) {
        return std::make_unique<ChannelChats>(r.get<ApiChannelHistory>(), r.get<WsChannelSocket>(),
                                              r.get<AppChannelReading>(), r.get<StoreChannelFiles>(),
                                              r.get<ManagerChannelUploads>(), r.get<TokenStorage>(), r.get<Clock>(),
                                              RandomSource::system());
    });
    // Each kind of channel opens by its own screens; text channels are this
    // area's, other kinds register theirs from their modules.
    registry.registerInstance<ChannelKinds>(std::make_unique<ChannelKinds>());
    // The server screens ask for ChannelCreations and get this same object, so kinds added later
    // by other modules are visible to them too.
    registry.registerAlias<servers::ChannelCreations, ChannelKinds>();
    // Needs the instance registered just above. A second entry for a kind is refused with an
    // exception, so registerChannel can run once per registry. The creation fields keep their
    // empty defaults, as a text channel needs only a name.
    registry.get<ChannelKinds>().add(ChannelKindScreens{
        ChannelKind::text, QString::fromLatin1(kChannelPageQml), QString::fromLatin1(kChannelViewQml),
        [&registry](const notification::ChannelRouteArgs& args,
                    shell::Router* router) -> std::unique_ptr<shell::RouteScreen> {
            // No router means the workspace's pane, which is always wide and gets no navigation
            // callbacks.
            if (!router) return channelPaneScreen(registry, args);
            // The page is built as not wide. The callbacks below keep the router pointer, so the
            // router has to outlive the screen.
            auto screen = std::make_unique<ChannelScreen>(registry, channelTheme()(), args, false);
            screen->view().onBack = [router] { router->pop(); };
            // The members page reads its server's arguments from the server
            // list when it is opened without them.
            screen->view().onMembers = [router, serverId = args.serverId] {
                // For the server id "s1" this opens "/servers/s1/members".
                router->push(QStringLiteral("/servers/") + serverId + QStringLiteral("/members"));
            };
            screen->view().onPermissions = [router](const notification::ChannelRouteArgs& channel) {
                // The channel's arguments travel along as the extra, because the exceptions route
                // accepts nothing without them.
                router->push(channelPermissionsLocation(channel), channel);
            };
            return screen;
        }});
    // Keeps a reference to the kinds and no copy, so a kind registered after the pane was made is
    // still found.
    registry.registerLazySingleton<KindChannelPanes>(
        [](ServiceRegistry& r) { return std::make_unique<KindChannelPanes>(r.get<ChannelKinds>()); });
    registry.registerAlias<servers::ChannelPanes, KindChannelPanes>();
    registry.registerLazySingleton<community::ApiNotificationLevels>([](ServiceRegistry& r) {
        return std::make_unique<community::ApiNotificationLevels>(r.get<NotificationLevelApi>());
    });
    // Lets code ask for the interface while the one API-backed object serves both types; the other
    // aliases here work the same way.
    registry.registerAlias<community::NotificationLevels, community::ApiNotificationLevels>();
    registry.registerLazySingleton<WorkspaceChannelListViews>([](ServiceRegistry& r) {
        // Copies the theme getter when the object is first requested, by which time
        // registerChannel has set it.
        return std::make_unique<WorkspaceChannelListViews>(channelTheme(), r.get<CollapsedSectionsService>(),
                                                           r.get<social::VoicePresenceStore>(),
                                                           r.get<community::NotificationLevels>());
    });
    registry.registerAlias<servers::ChannelListViews, WorkspaceChannelListViews>();
    registry.registerLazySingleton<community::ApiChannelOverridesPorts>([](ServiceRegistry& r) {
        return std::make_unique<community::ApiChannelOverridesPorts>(r.get<ServerApi>(), r.get<SessionTokens>());
    });
    // A channel's permission exceptions, opened with its route arguments.
    registry.get<shell::RouteScreens>().add(shell::RouteScreenEntry{
        QStringLiteral("channel-overrides"), QString::fromLatin1(kChannelOverridesPageQml),
        [&registry](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            // This form throws on a wrong type, so it relies on the entry's last function having
            // checked the extra first. Unlike the channel route, this one does not take a
            // ChannelPush.
            const auto& args = std::any_cast<const notification::ChannelRouteArgs&>(context.extra);
            auto screen = std::make_unique<ChannelOverridesScreen>(registry, channelTheme()(), args);
            screen->view().onBack = [router = &context.router] { router->pop(); };
            return screen;
        },
        [](const std::any& extra) { return std::any_cast<notification::ChannelRouteArgs>(&extra) != nullptr; }});
    // The compact layout's page, and a channel opened over its server: the
    // page of the channel's kind.
    registry.get<shell::RouteScreens>().add(shell::RouteScreenEntry{
        QStringLiteral("channel"), QString::fromLatin1(kChannelPageQml),
        [&registry](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
            // Dereferences without a test because the check below accepts only an extra that
            // yields arguments.
            return registry.get<ChannelKinds>().openPage(*channelArgsOf(context.extra), context.router);
        },
        [&registry](const std::any& extra) {
            const std::optional<notification::ChannelRouteArgs> args = channelArgsOf(extra);
            // Looked up when the route is tried and not at registration, so kinds added later by
            // other modules count, while a kind without screens is turned away before a page is
            // made.
            return args && registry.get<ChannelKinds>().find(args->kind) != nullptr;
        }});
}

// Server "s1" and channel "c7" give "/servers/s1/channels/c7/permissions". The ids go in as they
// are, without escaping.
QString channelPermissionsLocation(const notification::ChannelRouteArgs& args) {
    return QStringLiteral("/servers/") + args.serverId + QStringLiteral("/channels/") + args.channelId +
           QStringLiteral("/permissions");
}

// Makes the wide form. Back, members and permissions callbacks stay unset here, so a caller who
// wants them has to set them itself.
std::unique_ptr<shell::RouteScreen> channelPaneScreen(ServiceRegistry& registry,
                                                      const notification::ChannelRouteArgs& args) {
    return std::make_unique<ChannelScreen>(registry, channelTheme()(), args, true);
}

void registerChannelQmlTypes(ThemeController& theme) {
    // QML does not take ownership of a registered singleton instance, which must live as long as
    // the engine; the static pointer is therefore never freed. It also means that the theme of the
    // first call is the one kept.
    static TextMap* texts = new TextMap(kChannelTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Channel", 1, 0, "ChannelTexts", texts);
    // The message QML reports when a document tries to create one of these types itself; they
    // reach QML as objects made in C++.
    const QString made = QStringLiteral("made by the channel route and pane");
    qmlRegisterUncreatableType<ChannelViewFacade>("Kavru.Channel", 1, 0, "ChannelViewFacade", made);
    qmlRegisterUncreatableType<ChannelRowsModel>("Kavru.Channel", 1, 0, "ChannelRowsModel", made);
    static TextMap* popupTexts = new TextMap(kChannelPopupTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Channel", 1, 0, "CommandTexts", popupTexts);
    static ChannelMentions* mentions = new ChannelMentions;
    qmlRegisterSingletonInstance("Kavru.Channel", 1, 0, "ChannelMentions", mentions);
    qmlRegisterUncreatableType<ChannelPopups>("Kavru.Channel", 1, 0, "ChannelPopups", made);
    qmlRegisterUncreatableType<CommandFormFacade>("Kavru.Channel", 1, 0, "CommandFormFacade", made);
    qmlRegisterUncreatableType<CommandPickerSheet>("Kavru.Channel", 1, 0, "CommandPickerSheet", made);
    registerChannelListQmlTypes(theme);
}

void registerChannelListQmlTypes(ThemeController& theme) {
    static TextMap* texts = new TextMap(kChannelListTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Channel", 1, 0, "ChannelListTexts", texts);
    const QString made = QStringLiteral("made by the server workspace's channel list");
    qmlRegisterUncreatableType<ChannelListFacade>("Kavru.Channel", 1, 0, "ChannelListFacade", made);
    qmlRegisterUncreatableType<ChannelListModel>("Kavru.Channel", 1, 0, "ChannelListModel", made);
    qmlRegisterUncreatableType<NotificationLevelsFacade>("Kavru.Channel", 1, 0, "NotificationLevelsFacade", made);
    qmlRegisterUncreatableType<LevelBodyFacade>("Kavru.Channel", 1, 0, "LevelBodyFacade", made);
    qmlRegisterUncreatableType<ChannelOverridesFacade>("Kavru.Channel", 1, 0, "ChannelOverridesFacade", made);
}

void addChannelQmlModule(ServiceRegistry& registry) {
    // Only stores the callback. The types need a theme, which is there once a DesignRuntime runs
    // it, so registering the area does not touch QML yet.
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Channel"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerChannelQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::channel
