#include "app/notification_bindings.h"

#include "app/host_link.h"
#include "base/channels/linked_messengers.h"
#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/model/face_kind.h"
#include "core/media/face_directory.h"
#include "core/network/account_api.h"
#include "core/notification/notification_adapters.h"
#include "core/notification/voip_push_bridge.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "features/shell/content_panes.h"
#include "features/shell/router.h"
#include "features/shell/shell_ports.h"
#include "platform/window/window_manager.h"
#include "shared/design/shell_size.h"

#include <map>

namespace kavru {

namespace {

// A Qt connection behind a subscription handle.
class ConnectionTarget final : public detail::SubscriptionTarget {
public:
    explicit ConnectionTarget(QMetaObject::Connection connection) : connection_(std::move(connection)) {}
    ~ConnectionTarget() override { cancel(); }
    void cancel() noexcept override {
        if (connection_) QObject::disconnect(connection_);
        connection_ = {};
    }
    bool active() const noexcept override { return bool(connection_); }

private:
    QMetaObject::Connection connection_;
};

template <class Sender, class Signal>
Subscription onSignal(Sender& sender, Signal signal, std::function<void()> listener) {
    auto connection = QObject::connect(&sender, signal, &sender, [listener = std::move(listener)] { listener(); });
    return Subscription(std::make_shared<ConnectionTarget>(std::move(connection)));
}

const QString kServers = QStringLiteral("/servers/");

}  // namespace

void RouterAppNavigator::attach(shell::Router& router) {
    if (router_) QObject::disconnect(routerChanges_);
    router_ = &router;
    routerChanges_ = QObject::connect(&router, &shell::Router::changed, &router, [this] { changes_.add(1); });
}

QString RouterAppNavigator::topLocation() const {
    return router_ ? router_->topLocation() : QString();
}

void RouterAppNavigator::go(const QString& location) {
    if (router_) router_->go(location);
}

void RouterAppNavigator::push(const QString& location, std::optional<notification::ChannelRouteArgs> extra) {
    if (router_) router_->push(location, extra ? std::any(std::move(*extra)) : std::any());
}

std::optional<notification::SizeClass> RouterAppNavigator::sizeClass() const {
    const QRectF bounds = window_.bounds();
    if (bounds.isEmpty()) return std::nullopt;
    return shellSizeOf(bounds.width(), bounds.height()) == ShellSize::compact ? notification::SizeClass::compact
                                                                              : notification::SizeClass::medium;
}

void RouterAppNavigator::openChannelOverServer(const notification::ChannelRouteArgs& channel,
                                               const notification::ServerRouteArgs& server) {
    if (!router_) return;
    const QString serverLocation = kServers + server.serverId;
    if (router_->topLocation() != serverLocation) router_->go(serverLocation, std::any(server));
    router_->push(serverLocation + QStringLiteral("/channels/") + channel.channelId, std::any(channel));
}

Subscription RouterAppNavigator::onChange(std::function<void()> listener) {
    return changes_.listen([listener = std::move(listener)](const int&) { listener(); });
}

bool WorkspaceContentPanes::showsConversation(const QString& conversationId) const {
    return panes_.showsConversation(conversationId);
}

bool WorkspaceContentPanes::showsChannel(const QString& channelId) const {
    return panes_.showsChannel(channelId);
}

Subscription WorkspaceContentPanes::onChange(std::function<void()> listener) {
    return onSignal(panes_, &shell::ContentPanes::changed, std::move(listener));
}

QCoro::Task<void> DirectoryMemberFaces::record(std::vector<ServerMember> members) {
    std::map<QString, std::optional<QString>> stamps;
    std::map<QString, media::FaceNamesIn> names;
    for (const ServerMember& member : members) {
        stamps[member.userId] = member.avatar;
        names[member.userId] = media::FaceNamesIn{member.displayName, member.username};
    }
    auto writing = faces_.upsertManyStamped(FaceKind::user, std::move(stamps), std::move(names));
    co_await std::move(writing);
}

QCoro::Task<void> TableMemberFaces::record(std::vector<ServerMember> members) {
    const QString kind = faceKindWireName(FaceKind::user);
    auto job = [kind, members = std::move(members)](storage::Conn& c) {
        c.transaction([&](storage::Conn& t) {
            for (const ServerMember& member : members)
                storage::q::upsertFaceDirectoryRow(t, kind, member.userId, member.displayName,
                                                   QStringLiteral("stamped"), member.avatar, member.username,
                                                   std::nullopt);
        });
    };
    auto writing = db_.run(std::move(job));
    co_await std::move(writing);
}

bool RouterConversationOnScreen::viewing(const QString& conversationId) const {
    return router_.isViewingConversation(conversationId);
}

Subscription RouterConversationOnScreen::onChange(std::function<void()> listener) {
    return router_.onScreenChanges().listen(std::move(listener));
}

IncomingCallRinging::IncomingCallRinging(shell::CallWatch& calls, notification::CallDoorbell& doorbell,
                                         notification::WindowFocus& window)
    : doorbell_(doorbell, window) {
    doorbell_.bind(calls.sessions(), calls.session());
}

void registerNotificationBindings(ServiceRegistry& registry) {
    registry.registerLazySingleton<RouterAppNavigator>(
        [](ServiceRegistry& r) { return std::make_unique<RouterAppNavigator>(r.get<WindowManager>()); });
    registry.registerAlias<notification::AppNavigator, RouterAppNavigator>();
    registry.registerLazySingleton<WorkspaceContentPanes>(
        [](ServiceRegistry& r) { return std::make_unique<WorkspaceContentPanes>(r.get<shell::ContentPanes>()); });
    registry.registerAlias<notification::ContentPanes, WorkspaceContentPanes>();
    registry.registerLazySingleton<notification::MemberFaces>(
        [](ServiceRegistry& r) -> std::unique_ptr<notification::MemberFaces> {
            if (r.isRegistered<media::FaceDirectory>())
                return std::make_unique<DirectoryMemberFaces>(r.get<media::FaceDirectory>());
            return std::make_unique<TableMemberFaces>(r.get<storage::AppDatabase>());
        });
    registry.registerLazySingleton<RouterConversationOnScreen>([](ServiceRegistry& r) {
        return std::make_unique<RouterConversationOnScreen>(r.get<notification::NotificationRouter>());
    });
    registry.registerAlias<chat::ConversationOnScreen, RouterConversationOnScreen>();

    // The host offers no call-push channel on this system: the bridge's
    // calls find no native side and complete quietly, and its lasting work
    // is forgetting the call-push token at sign-out. Composed without a host
    // (tests), it talks to an end whose other side handles nothing, which
    // answers the same.
    registry.registerLazySingleton<LinkedMessengers>([] { return std::make_unique<LinkedMessengers>(); },
                                                     "unanswered host");
    registry.registerLazySingleton<notification::SessionVoipPushAccount>([](ServiceRegistry& r) {
        return std::make_unique<notification::SessionVoipPushAccount>(r.get<TokenStorage>(), r.get<DeviceApi>());
    });
    registry.registerLazySingleton<notification::VoipPushBridge>([](ServiceRegistry& r) {
        const KavruMessenger* messenger = hostMessenger();
        if (!messenger) messenger = r.get<LinkedMessengers>("unanswered host").app();
        return std::make_unique<notification::VoipPushBridge>(messenger, r.get<notification::SessionVoipPushAccount>(),
                                                              r.get<Clock>());
    });
    registry.registerAlias<session::SessionRing, notification::VoipPushBridge>();
}

void startNotificationBindings(ServiceRegistry& registry) {
    registry.get<RouterAppNavigator>().attach(registry.get<shell::Router>());
    // Without a call engine nothing rings; once one registers its watch,
    // the ringing follows it for the life of the program.
    if (!registry.isRegistered<shell::CallWatch>()) return;
    registry.registerLazySingleton<IncomingCallRinging>([](ServiceRegistry& r) {
        return std::make_unique<IncomingCallRinging>(r.get<shell::CallWatch>(), r.get<notification::CallDoorbell>(),
                                                     r.get<notification::WindowFocus>());
    });
    registry.get<IncomingCallRinging>();
}

}  // namespace kavru
