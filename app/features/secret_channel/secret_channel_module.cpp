/*
 * Wires secret channels into the program. registerSecretChannel stores the theme getter, registers
 * the ports and SecretChannels as lazy singletons, and adds the secret kind to ChannelKinds with
 * makers for its screen and its creation form. Opening a channel then goes from that maker to
 * secretChannelScreen, whose screen asks SecretChannels for a state holder and puts a facade over
 * it. The theme getter is shared by all of these through one function-local static.
 */
#include "features/secret_channel/secret_channel_module.h"

#include "base/registry/service_registry.h"
#include "core/community/community_adapters.h"
#include "core/notification/channel_listener.h"
#include "core/notification/notification_router.h"
#include "core/settings/token_storage.h"
#include "features/secret_channel/secret_channel_adapters.h"
#include "core/settings/draft_store.h"
#include "features/secret_channel/secret_channel_texts.h"
#include "features/secret_channel/secret_channel_info.h"
#include "features/secret_channel/secret_channel_view.h"
#include "features/secret_channel/secret_create_form.h"
#include "features/shell/router.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/text_map.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::secret_channel {

namespace {

// The theme views follow, as composition hands it over.
std::function<ThemeController&()>& secretChannelTheme() {
    // Empty until registerSecretChannel fills it, and calling an empty std::function throws, so no
    // screen or form may be made before that.
    static std::function<ThemeController&()> theme;
    return theme;
}

// One secret channel's screen: its state holder and the view's facade. The
// holder closes with the screen.
class SecretChannelScreen final : public shell::RouteScreen {
public:
    // bloc_ is built first because the facade is constructed over *bloc_; the order comes from the
    // member declarations, not from this list.
    SecretChannelScreen(ServiceRegistry& r, ThemeController& theme, const notification::ChannelRouteArgs& args,
                        bool wide, std::function<void()> back)
        : bloc_(r.get<SecretChannels>().open(SecretChannelOpening{args.serverId, args.channelId, args.channelName})),
          facade_(std::make_unique<SecretChannelViewFacade>(
              *bloc_, &r.get<DraftStore>(), r.get<SecretChannelService>(),
              SecretInfoPlace{args.serverName, permits(args.permissions, Permission::manageChannels)}, theme,
              r.get<Clock>(), wide)) {
        // Stays empty in the pane, which has no page to leave.
        facade_->onBack = std::move(back);
        // The channel's notifications stack no longer: it is being read.
        r.get<notification::DesktopChannelNotificationListener>().markChannelViewed(args.channelId);
    }
    ~SecretChannelScreen() override {
        // The facade goes before the state holder it refers to is closed. After an earlier close()
        // the state holder is closed a second time here, so its close must bear being repeated.
        facade_.reset();
        bloc_->close();
    }
    QObject* facade() override { return facade_.get(); }
    void close() override { bloc_->close(); }

private:
    // Must stay declared before facade_, for construction as well as for destruction in reverse
    // order.
    std::unique_ptr<SecretChannelBloc> bloc_;
    std::unique_ptr<SecretChannelViewFacade> facade_;
};

}  // namespace

std::unique_ptr<shell::RouteScreen> secretChannelScreen(ServiceRegistry& registry,
                                                        const notification::ChannelRouteArgs& args, bool wide,
                                                        std::function<void()> back) {
    // The first pair of parentheses fetches the stored getter, the second calls it for the theme.
    return std::make_unique<SecretChannelScreen>(registry, secretChannelTheme()(), args, wide, std::move(back));
}

channel::ChannelKindScreens secretChannelKind(channel::ChannelScreenMaker open, channel::ChannelFormMaker create) {
    return channel::ChannelKindScreens{ChannelKind::secret,
                                       QString::fromLatin1(kSecretChannelPageQml),
                                       QString::fromLatin1(kSecretChannelViewQml),
                                       std::move(open),
                                       std::move(create),
                                       QString::fromLatin1(kSecretCreateDialogQml)};
}

std::unique_ptr<QObject> secretCreateForm(SecretChannelService& service, ThemeController& theme,
                                          const QString& serverId) {
    // The caller owns the form, which has no QObject parent, and sees it only as a QObject.
    return std::make_unique<SecretCreateForm>(service, theme, serverId);
}

// Each call makes a separate scope and state holder, and the state holder takes ownership of its
// scope. Both are built over services held here by reference, which therefore have to outlive
// every open screen.
std::unique_ptr<SecretChannelBloc> SecretChannels::open(SecretChannelOpening opening) {
    auto scope = std::make_unique<SecretChannelScope>(db_, sends_, account_, roster_, screen_, std::move(opening));
    return std::make_unique<SecretChannelBloc>(db_, std::move(scope), window_, receipts_, clock_);
}

// Call it once ChannelKinds and QmlModules are in the registry, as both are fetched right away.
// The singletons' own dependencies are looked up only when they are first asked for, so those may
// be registered later.
void registerSecretChannel(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    secretChannelTheme() = std::move(theme);
    addSecretChannelQmlModule(registry);
    registry.registerLazySingleton<ApiSecretRoster>(
        [](ServiceRegistry& r) { return std::make_unique<ApiSecretRoster>(r.get<ServerApi>()); });
    registry.registerLazySingleton<RouterSecretOnScreen>([](ServiceRegistry& r) {
        return std::make_unique<RouterSecretOnScreen>(r.get<notification::NotificationRouter>());
    });
    registry.registerLazySingleton<ApiSecretChannelService>([](ServiceRegistry& r) {
        return std::make_unique<ApiSecretChannelService>(r.get<ServerApi>(), r.get<community::ApiSecretNoticePorts>());
    });
    // The forms ask for the interface and get the adapter registered just above.
    registry.registerAlias<SecretChannelService, ApiSecretChannelService>();
    // Both makers capture the registry by reference and run long after this function returns, so
    // the registry must outlive the channel kinds.
    registry.get<channel::ChannelKinds>().add(secretChannelKind(
        [&registry](const notification::ChannelRouteArgs& args,
                    shell::Router* router) -> std::unique_ptr<shell::RouteScreen> {
            // The page leaves by its router; the pane is always wide.
            std::function<void()> back;
            // With a router the screen is a page: back pops it and wide is false. Without one it
            // is the pane: back stays empty and wide is true.
            if (router) back = [router] { router->pop(); };
            return secretChannelScreen(registry, args, router == nullptr, std::move(back));
        },
        [&registry](const QString& serverId) {
            return secretCreateForm(registry.get<SecretChannelService>(), secretChannelTheme()(), serverId);
        }));
    registry.registerLazySingleton<SecretChannels>([](ServiceRegistry& r) {
        return std::make_unique<SecretChannels>(r.get<storage::AppDatabase>(), r.get<thread::ThreadSends>(),
                                                r.get<TokenStorage>(), r.get<ApiSecretRoster>(),
                                                r.get<RouterSecretOnScreen>(), r.get<social::WindowStates>(),
                                                r.get<ReadReceiptToggleService>(), r.get<Clock>());
    });
}

void registerSecretChannelQmlTypes(ThemeController& theme) {
    // Made once and never deleted, since QML needs a singleton instance to outlive its engine. A
    // later call with another theme would still use the texts bound to the first.
    static TextMap* texts = new TextMap(kSecretChannelTexts, theme);
    qmlRegisterSingletonInstance("Kavru.SecretChannel", 1, 0, "SecretChannelTexts", texts);
    // QML may name these types and read their properties, but creating one there fails with this
    // message; instances come from C++.
    const QString made = QStringLiteral("made by the secret channel's screen");
    qmlRegisterUncreatableType<SecretChannelViewFacade>("Kavru.SecretChannel", 1, 0, "SecretChannelViewFacade", made);
    qmlRegisterUncreatableType<SecretCreateForm>("Kavru.SecretChannel", 1, 0, "SecretCreateForm", made);
    qmlRegisterUncreatableType<SecretReaderPicker>("Kavru.SecretChannel", 1, 0, "SecretReaderPicker", made);
    qmlRegisterUncreatableType<SecretChannelInfo>("Kavru.SecretChannel", 1, 0, "SecretChannelInfo", made);
}

void addSecretChannelQmlModule(ServiceRegistry& registry) {
    // Only queued here: the types are registered when the callback runs, because the texts need
    // the theme of the design runtime.
    registry.get<QmlModules>().add({QStringLiteral("Kavru.SecretChannel"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerSecretChannelQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::secret_channel
