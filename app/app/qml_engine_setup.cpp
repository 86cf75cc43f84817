#include "app/qml_engine_setup.h"

#include "app/app_texts.h"
#include "app/conversation_bindings.h"
#include "app/network_refusal.h"
#include "app/root_facade.h"
#include "app/update_screens.h"
#include "base/registry/service_registry.h"
#include "core/settings/language_prefs.h"
#include "features/account/account_module.h"
#include "features/chat/chat_module.h"
#include "features/account/block_actions.h"
#include "features/conversations/conversations_module.h"
#include "features/forwarding/forwarding_module.h"
#include "features/media_views/media_views_module.h"
#include "features/groups/groups_module.h"
#include "features/shell/shell_module.h"
#include "l10n/view_links.h"
#include "platform/url/url_opener.h"
#include "shared/composer/composer_qml_types.h"
#include "shared/design/design_qml_types.h"
#include "shared/emoji/emoji_module.h"
#include "shared/emoji/emoji_qml_types.h"
#include "shared/thread/thread_module.h"

#include <QQmlEngine>

#include <mutex>

namespace kavru {

namespace {

// The design's objects, kept for the life of the process. They run on the
// registered clock (the system's without one), with the face directory and
// the avatar cache once the media area has registered them.
DesignRuntime& designRuntime() {
    ServiceRegistry& registry = serviceRegistry();
    static auto* design =
        new DesignRuntime(registry.isRegistered<Clock>() ? registry.get<Clock>() : Clock::system(),
                          registry.isRegistered<media::FaceReads>() ? &registry.get<media::FaceReads>() : nullptr,
                          registry.isRegistered<media::AvatarReads>() ? &registry.get<media::AvatarReads>() : nullptr);
    return *design;
}

void registerAppQmlTypes(ThemeController& theme) {
    static TextMap* texts = new TextMap(kAppTexts, theme);
    qmlRegisterSingletonInstance("Kavru.App", 1, 0, "AppTexts", texts);
    qmlRegisterUncreatableType<RootFacade>("Kavru.App", 1, 0, "RootFacade", QStringLiteral("made by the start"));
    qmlRegisterUncreatableType<UpdatePromptFacade>("Kavru.App", 1, 0, "UpdatePromptFacade",
                                                   QStringLiteral("made by the root view"));
    qmlRegisterUncreatableType<UpdatePageFacade>("Kavru.App", 1, 0, "UpdatePageFacade",
                                                 QStringLiteral("made by the root view"));
    // The legal pages and the support mail, through the program's opener.
    static DesktopUrlOpener desktopOpener;
    static ViewLinks* links =
        new ViewLinks(serviceRegistry().isRegistered<UrlOpener>() ? serviceRegistry().get<UrlOpener>() : desktopOpener);
    qmlRegisterSingletonInstance("Kavru.Design", 1, 0, "ViewLinks", links);
    // Nobody asks anything of a registry without the conversation areas.
    static ViewDoors idleDoors;
    ServiceRegistry& registry = serviceRegistry();
    qmlRegisterSingletonInstance("Kavru.App", 1, 0, "ViewDoors",
                                 registry.isRegistered<ViewDoors>() ? &registry.get<ViewDoors>() : &idleDoors);
}

// Every area's C++ types, lowest layer first. Type registration is global
// to the process, so it runs once however many engines are made.
void registerAllQmlTypes() {
    DesignRuntime& design = designRuntime();
    registerDesignQmlTypes(design);
    registerComposerQmlTypes(design.theme());
    shell::registerShellQmlTypes(design.theme());
    registerAppQmlTypes(design.theme());
    ServiceRegistry& registry = serviceRegistry();
    account::Blocks* blocks = registry.isRegistered<account::Blocks>() ? &registry.get<account::Blocks>() : nullptr;
    account::CallsWithPeople* calls =
        registry.isRegistered<account::CallsWithPeople>() ? &registry.get<account::CallsWithPeople>() : nullptr;
    account::registerAccountQmlTypes(
        design.theme(), registry.isRegistered<ThemeModeService>() ? &registry.get<ThemeModeService>() : nullptr, blocks,
        calls);
    media_views::registerMediaViewsQmlTypes(design.theme());
    groups::registerGroupsQmlTypes(design.theme(), registry);
    if (!registry.isRegistered<emoji::EmojiCatalogueStore>()) emoji::registerEmoji(registry);
    static auto* emojiServices = new emoji::EmojiServices(
        registry.get<emoji::EmojiCatalogueStore>(),
        registry.isRegistered<EmojiPrefsService>() ? &registry.get<EmojiPrefsService>() : nullptr);
    emoji::registerEmojiQmlTypes(design.theme(), *emojiServices);
    forwarding::registerForwardingQmlTypes(design.theme(), registry);
    thread::registerThreadQmlTypes(registry, design.theme());
    conversations::registerConversationsQmlTypes(design, registry);
    chat::registerChatQmlTypes(design.theme());
}

}  // namespace

void prepareQmlEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    // The engine does not own its factory; one for the whole process.
    static RefusingNetworkAccessFactory refusingNetwork;
    engine.setNetworkAccessManagerFactory(&refusingNetwork);
}

void registerQmlTypes() {
    static std::once_flag registered;
    std::call_once(registered, registerAllQmlTypes);
}

void configureQmlEngine(QQmlEngine& engine) {
    registerQmlTypes();
    prepareQmlEngine(engine);
}

ThemeController& programTheme() {
    return designRuntime().theme();
}

}  // namespace kavru
