#pragma once

// Text channels: the state holder of one open text channel
// (`ChannelChatBloc`), made by `ChannelChats` over the program's history
// pages, socket and read positions.

#include "core/notification/notification_router.h"
#include "features/channel/channel_chat_bloc.h"
#include "features/shell/route_screens.h"

#include <functional>
#include <memory>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::channel {

// Makes the state holder of each channel screen as it opens.
class ChannelChats {
public:
    ChannelChats(ChannelHistory& history, ChannelSocket& socket, ChannelReading& reading, ChannelFiles& files,
                 ChannelUploads& uploads, SignedInDevice& device, Clock& clock, RandomSource& random)
        : history_(history),
          socket_(socket),
          reading_(reading),
          files_(files),
          uploads_(uploads),
          device_(device),
          clock_(clock),
          random_(random) {}

    // `canManage`: the reader may manage the channel's messages.
    std::unique_ptr<ChannelChatBloc> open(QString channelId, QString serverId, bool canManage);

private:
    ChannelHistory& history_;
    ChannelSocket& socket_;
    ChannelReading& reading_;
    ChannelFiles& files_;
    ChannelUploads& uploads_;
    SignedInDevice& device_;
    Clock& clock_;
    RandomSource& random_;
};

// `ChannelChats` and the ports it takes (over `ChannelApi`, `WsManager`,
// `SocketEvents`, `ServerPermissionsNudge`, `ReadPositionApi`,
// `CommunityUnreadStore`, `WindowStates`, `NotificationRouter`, `MediaStore`),
// the QML module Kavru.Channel, the channel kinds (`ChannelKinds`, with
// text channels) and the "channel" route's screen (the page of the
// channel's kind, opened with the channel's `ChannelRouteArgs`).
void registerChannel(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// The channel's view without its page, for a pane that shows it beside
// other panes (always wide): the screen owns the channel's state holder and
// the view's facade; the pane draws `kChannelViewQml` with it.
inline constexpr char kChannelPageQml[] = "qrc:/qt/qml/Kavru/Channel/ChannelPage.qml";
inline constexpr char kChannelViewQml[] = "qrc:/qt/qml/Kavru/Channel/ChannelView.qml";
// The page of a channel's permission exceptions opened as a route.
inline constexpr char kChannelOverridesPageQml[] = "qrc:/qt/qml/Kavru/Channel/ChannelOverridesRoutePage.qml";
// Where a channel's permission exceptions open.
QString channelPermissionsLocation(const notification::ChannelRouteArgs& args);
std::unique_ptr<shell::RouteScreen> channelPaneScreen(ServiceRegistry& registry,
                                                      const notification::ChannelRouteArgs& args);

// The QML module Kavru.Channel: the facade, the rows and "ChannelTexts".
void registerChannelQmlTypes(ThemeController& theme);
// The channel list's and the level popover's types (part of the above).
void registerChannelListQmlTypes(ThemeController& theme);

// Adds the area's QML module (Kavru.Channel) to the registry's `QmlModules`;
// its `registerChannel` does.
void addChannelQmlModule(ServiceRegistry& registry);

}  // namespace kavru::channel
