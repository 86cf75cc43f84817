/*
 * Builds the program's service registry from a set of inputs. programInputs() gathers the platform
 * services and the server address, and composeServices() passes them through the registration
 * calls of the areas before it starts the shell bindings. The inputs are taken by value and moved
 * from, so one set serves one composition. The order of the calls matters: the platform, storage,
 * settings and network come before the features, and the shell's navigation comes after them.
 */
#include "app/composition.h"

#include "app/host_link.h"
#include "app/stand_ins.h"
#include "base/registry/service_registry.h"
#include "core/auth/auth_module.h"
#include "core/calls/calls_module.h"
#include "features/calls/calls_module.h"
#include "core/constants/app_constants.h"
#include "core/crypto/crypto_module.h"
#include "core/media/media_module.h"
#include "platform/media/device_media_module.h"
#include "core/network/network_module.h"
#include "core/notification/notification_module.h"
#include "core/rooms/rooms_module.h"
#include "core/session/session_module.h"
#include "core/settings/settings_module.h"
#include "core/storage/storage_module.h"
#include "core/sync/sync_module.h"
#include "app/qml_engine_setup.h"
#include "features/account/account_module.h"
#include "features/conversations/conversations_module.h"
#include "features/forwarding/forwarding_module.h"
#include "features/friends/friends_module.h"
#include "features/media_views/media_views_module.h"
#include "features/channel/channel_module.h"
#include "features/servers/servers_module.h"
#include "features/secret_channel/secret_channel_module.h"
#include "features/your_bots/your_bots_module.h"
#include "features/voice/voice_module.h"
#include "features/whats_new/whats_new_module.h"
#include "features/groups/groups_module.h"
#include "features/chat/chat_module.h"
#include "features/settings/settings_module.h"
#include "features/shell/shell_bindings.h"
#include "features/shell/shell_module.h"
#include "shared/emoji/emoji_module.h"
#include "shared/thread/thread_module.h"
#include "platform/keychain/keychain_factory.h"
#include "shared/theme/theme_controller.h"

namespace kavru {

CompositionInputs programInputs(std::shared_ptr<WindowManager> window) {
    CompositionInputs inputs{systemPlatformServices(std::move(window)), AppConstants::resolveApiBaseUrl()};
    // The environment variable counts only in the keychain's development mode; outside it the
    // variable is not even read. Unset and empty look the same here and both keep the address from
    // the initialiser.
    if (keychainDevModeRequested()) {
        const QString override = qEnvironmentVariable("KAVRU_API_BASE_URL");
        if (!override.isEmpty()) inputs.apiBaseUrl = AppConstants::resolveApiBaseUrl(override);
    }
    return inputs;
}

void composeServices(ServiceRegistry& registry, CompositionInputs inputs) {
    // An empty address means the default, so a caller may leave it out. The choice is made once,
    // before the first registration, because settings and network must get the same address.
    const QString apiBaseUrl =
        inputs.apiBaseUrl.isEmpty() ? AppConstants::resolveApiBaseUrl() : std::move(inputs.apiBaseUrl);
    // The theme every view follows, asked when a screen is made.
    const std::function<ThemeController&()> theme = []() -> ThemeController& { return programTheme(); };
    registerPlatform(registry, std::move(inputs.platform));
    storage::registerStorage(registry);
    // The lambda holds its own copy of the address, since the local string is gone once this
    // function returns and the settings may ask later.
    registerSettings(registry, [apiBaseUrl] { return apiBaseUrl; });
    registerSession(registry);
    registerNetwork(registry, apiBaseUrl);
    crypto::registerCrypto(registry);
    media::registerDeviceMediaPlatform(registry, hostMessenger(), std::move(inputs.fileDialogs));
    media::registerMedia(registry);
    calls::registerCalls(registry, hostMessenger());
    sync::registerSync(registry);
    shell::registerShell(registry);
    // The language is read at each call and not captured once, so texts fetched after a change of
    // language come in the new one.
    notification::registerNotifications(
        registry, []() -> const AppLocalizations& { return lookupAppLocalizations(programTheme().language()); },
        hostMessenger());
    rooms::registerRooms(registry);
    account::registerAccount(registry, theme);
    settings::registerSettingsPages(registry, theme);
    forwarding::registerForwarding(registry, theme);
    media_views::registerMediaViews(registry);
    groups::registerGroups(registry, theme);
    emoji::registerEmoji(registry);
    thread::registerThread(registry, theme);
    conversations::registerConversations(registry, theme);
    chat::registerChat(registry, theme);
    friends::registerFriends(registry, theme);
    servers::registerServers(registry, theme);
    channel::registerChannel(registry, theme);
    secret_channel::registerSecretChannel(registry, theme);
    your_bots::registerYourBots(registry, theme);
    whats_new::registerWhatsNew(registry, theme);
    registerStandIns(registry);
    calls::registerCallController(registry, theme);
    // The written return type matters: without it the lambda would return a ToastMessenger by
    // value instead of a reference to the program's own.
    voice::registerVoice(
        registry, []() -> ToastMessenger& { return programToasts(); }, hostMessenger());
    auth::registerAuth(registry);
    shell::registerShellNavigation(registry);
    // The held links and the notifications open on the router, which is
    // made last.
    shell::startShellBindings(registry);
}

}  // namespace kavru
