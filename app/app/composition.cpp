#include "app/composition.h"

#include "app/attachment_bindings.h"
#include "app/conversation_bindings.h"
#include "app/host_link.h"
#include "app/media_bindings.h"
#include "app/navigation_bridges.h"
#include "app/notification_bindings.h"
#include "app/stand_ins.h"
#include "base/registry/service_registry.h"
#include "core/auth/auth_module.h"
#include "core/constants/app_constants.h"
#include "core/crypto/crypto_module.h"
#include "core/media/media_module.h"
#include "platform/media/device_media_module.h"
#include "core/network/network_module.h"
#include "core/notification/notification_module.h"
#include "core/session/session_module.h"
#include "core/settings/settings_module.h"
#include "core/storage/storage_module.h"
#include "core/sync/sync_module.h"
#include "app/qml_engine_setup.h"
#include "features/account/account_module.h"
#include "features/conversations/conversations_module.h"
#include "features/forwarding/forwarding_module.h"
#include "features/media_views/media_views_module.h"
#include "features/groups/groups_module.h"
#include "features/chat/chat_module.h"
#include "features/shell/router.h"
#include "features/shell/shell_module.h"
#include "shared/emoji/emoji_module.h"
#include "shared/thread/thread_module.h"
#include "platform/keychain/keychain_factory.h"
#include "shared/theme/theme_controller.h"

namespace kavru {

CompositionInputs programInputs() {
    CompositionInputs inputs{systemPlatformServices(), AppConstants::resolveApiBaseUrl()};
    if (keychainDevModeRequested()) {
        const QString override = qEnvironmentVariable("KAVRU_API_BASE_URL");
        if (!override.isEmpty()) inputs.apiBaseUrl = AppConstants::resolveApiBaseUrl(override);
    }
    return inputs;
}

void composeServices(ServiceRegistry& registry, CompositionInputs inputs) {
    const QString apiBaseUrl =
        inputs.apiBaseUrl.isEmpty() ? AppConstants::resolveApiBaseUrl() : std::move(inputs.apiBaseUrl);
    // The theme every view follows, asked when a screen is made.
    const std::function<ThemeController&()> theme = []() -> ThemeController& { return programTheme(); };
    registerPlatform(registry, std::move(inputs.platform));
    storage::registerStorage(registry);
    registerSettings(registry, [apiBaseUrl] { return apiBaseUrl; });
    registerSession(registry);
    registerNetwork(registry, apiBaseUrl);
    crypto::registerCrypto(registry);
    media::registerDeviceMediaPlatform(registry, hostMessenger(), std::move(inputs.fileDialogs));
    media::registerMedia(registry);
    sync::registerSync(registry);
    // The sync engine's hand-offs to the media area.
    registerMediaBindings(registry, theme);
    // Attachment messages: the sender over the upload manager and the outbox.
    registerAttachmentBindings(registry);
    shell::registerShell(registry);
    notification::registerNotifications(
        registry, []() -> const AppLocalizations& { return lookupAppLocalizations(programTheme().language()); });
    // Before the conversation areas: the chat reads the notifications'
    // on-screen answer.
    registerNotificationBindings(registry);
    account::registerAccount(registry, theme);
    forwarding::registerForwarding(registry, theme);
    // The conversation areas' ports on each other, before the areas look
    // for them.
    registerConversationBindings(registry, theme);
    media_views::registerMediaViews(registry);
    // The chat's attachment sources and viewers, before the chat.
    registerChatAttachmentBindings(registry);
    groups::registerGroups(registry, theme);
    emoji::registerEmoji(registry);
    thread::registerThread(registry);
    conversations::registerConversations(registry, theme);
    chat::registerChat(registry, theme);
    registerStandIns(registry);
    // The held links open on the router, which is made last.
    registry.registerLazySingleton<RouterLinkNavigator>([] { return std::make_unique<RouterLinkNavigator>(); });
    registry.registerAlias<LinkNavigator, RouterLinkNavigator>();
    auth::registerAuth(registry);
    shell::registerShellNavigation(registry);
    registry.get<RouterLinkNavigator>().attach(registry.get<shell::Router>());
    startNotificationBindings(registry);
}

}  // namespace kavru
