#pragma once

// Secret channels: the state holder of one open secret channel
// (`SecretChannelBloc`), made by `SecretChannels` over the database, the
// send pipeline, the server's roster and what is on screen.

#include "core/notification/notification_router.h"
#include "features/channel/channel_kinds.h"
#include "features/secret_channel/secret_channel_scope.h"
#include "features/secret_channel/secret_forms_ports.h"
#include "features/shell/route_screens.h"

#include <functional>
#include <memory>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::secret_channel {

// Makes the state holder of each secret channel screen as it opens.
class SecretChannels {
public:
    SecretChannels(storage::AppDatabase& db, thread::ThreadSends& sends, SignedInDevice& account, SecretRoster& roster,
                   SecretOnScreen& screen, social::WindowStates& window, ReadReceiptToggleService& receipts,
                   Clock& clock)
        : db_(db),
          sends_(sends),
          account_(account),
          roster_(roster),
          screen_(screen),
          window_(window),
          receipts_(receipts),
          clock_(clock) {}

    std::unique_ptr<SecretChannelBloc> open(SecretChannelOpening opening);

private:
    storage::AppDatabase& db_;
    thread::ThreadSends& sends_;
    SignedInDevice& account_;
    SecretRoster& roster_;
    SecretOnScreen& screen_;
    social::WindowStates& window_;
    ReadReceiptToggleService& receipts_;
    Clock& clock_;
};

// `SecretChannels` and its ports (over `ServerApi` and `NotificationRouter`),
// the QML module Kavru.SecretChannel and the secret kind of channel (added
// to the channel area's `ChannelKinds`, which is registered before).
void registerSecretChannel(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// A secret channel's view without its page, for a pane that shows it beside
// other panes (always wide): the screen owns the channel's state holder and
// the view's facade; the pane draws `kSecretChannelViewQml` with it. The
// page (`kSecretChannelPageQml`) takes the same screen, not wide.
inline constexpr char kSecretChannelPageQml[] = "qrc:/qt/qml/Kavru/SecretChannel/SecretChannelPage.qml";
inline constexpr char kSecretChannelViewQml[] = "qrc:/qt/qml/Kavru/SecretChannel/SecretChannelView.qml";
// `back` leaves the page (none in the pane).
std::unique_ptr<shell::RouteScreen> secretChannelScreen(ServiceRegistry& registry,
                                                        const notification::ChannelRouteArgs& args, bool wide,
                                                        std::function<void()> back = {});

// The dialog of a new secret channel, drawn with its `creation`.
inline constexpr char kSecretCreateDialogQml[] = "qrc:/qt/qml/Kavru/SecretChannel/SecretCreateDialog.qml";

// Secret channels among the channel kinds: the page on the "channel" route
// and the view in the workspace's pane, opened by `open`; a new one made
// by the form `create` makes, in `kSecretCreateDialogQml`.
channel::ChannelKindScreens secretChannelKind(channel::ChannelScreenMaker open, channel::ChannelFormMaker create);

// The two-step form of a new secret channel in the server (its readers,
// then its name).
std::unique_ptr<QObject> secretCreateForm(SecretChannelService& service, ThemeController& theme,
                                          const QString& serverId);

// The QML module Kavru.SecretChannel: the facades and "SecretChannelTexts".
void registerSecretChannelQmlTypes(ThemeController& theme);

// Adds the area's QML module to the registry's `QmlModules`; its
// `registerSecretChannel` does.
void addSecretChannelQmlModule(ServiceRegistry& registry);

}  // namespace kavru::secret_channel
