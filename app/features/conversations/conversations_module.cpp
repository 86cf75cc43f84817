/*
 * Wires the conversation screens into the application: services into the registry, screens and a
 * redirect into the router's table, and types into QML. Most registrations are lambdas that look
 * up their dependencies when they run, so their order matters little. The route screens and the
 * QML module list are fetched at once and must already be registered when registerConversations is
 * called. When a route opens, its entry builds a facade from shared services and freshly made
 * objects, and wraps it in a FacadeScreen that takes ownership.
 */
#include "features/conversations/conversations_module.h"

#include "base/registry/service_registry.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "core/conversation/api_conversation_services.h"
#include "core/media/face_reads.h"
#include "core/rooms/room_bindings.h"
#include "core/social/block_list.h"
#include "core/storage/app_database.h"
#include "features/account/block_actions.h"
#include "features/conversations/chat_workspace_cubit.h"
#include "features/conversations/conversations_bindings.h"
#include "features/conversations/conversation_calls.h"
#include "features/conversations/conversation_list_bloc.h"
#include "features/conversations/conversation_list_screen.h"
#include "features/conversations/conversation_shell_sources.h"
#include "features/conversations/conversation_verbs.h"
#include "features/conversations/conversations_texts.h"
#include "features/conversations/start_chat_screen.h"
#include "features/shell/router.h"
#include "platform/window/window_manager.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/shell_size.h"
#include "shared/thread/thread_rules.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::conversations {

namespace {

// Maps a page name to its resource path: "StartChatPage" gives
// "qrc:/qt/qml/Kavru/Conversations/StartChatPage.qml". The name is read as Latin-1.
QString qmlFile(const char* name) {
    return QStringLiteral("qrc:/qt/qml/Kavru/Conversations/%1.qml").arg(QLatin1String(name));
}

}  // namespace

// Only the locale's name is taken from texts; the wording comes from the thread's own rules. The
// list facade receives this function as a callback.
QString noticeWords(const QString& content, const AppLocalizations& texts) {
    return thread::noticeText(content, texts.localeName());
}

// The theme comes as a callable rather than a reference, so it is asked for only when a screen or
// a ConversationVerbs is made. The registry is captured by reference in several lambdas stored
// here and must outlive them.
void registerConversations(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    addConversationsQmlModule(registry);
    // The conversation screens' answers to the ports of the areas below them.
    registerConversationsBindings(registry);
    registry.registerLazySingleton<ApiConversationDirectory>([](ServiceRegistry& r) {
        return std::make_unique<ApiConversationDirectory>(r.get<ConversationApi>(), r.get<UserApi>());
    });
    // The alias lets users ask for the interface while the object stays registered under its
    // concrete type, so both names lead to one directory.
    registry.registerAlias<ConversationDirectory, ApiConversationDirectory>();
    // The lambda spells out its return type so that the pointer to the derived class converts to
    // the interface it is registered under. Other registrations below do the same.
    registry.registerLazySingleton<ConversationFaces>([](ServiceRegistry& r) -> std::unique_ptr<ConversationFaces> {
        return std::make_unique<PictureDirectoryFaces>(r.get<sync::FaceUpdates>());
    });
    registry.registerLazySingleton<ConversationListBloc>([](ServiceRegistry& r) {
        return std::make_unique<ConversationListBloc>(r.get<ConversationDirectory>(), r.get<SignedInDevice>(),
                                                      r.get<storage::AppDatabase>(), r.get<ConversationFaces>(),
                                                      r.get<social::BlockList>().lifted());
    });
    registry.registerLazySingleton<ChatWorkspaceCubit>(
        [](ServiceRegistry&) { return std::make_unique<ChatWorkspaceCubit>(); });
    registry.registerLazySingleton<FrameEncryption>([](ServiceRegistry& r) {
        // The inner function looks up the room encryption each time it is asked, not when
        // FrameEncryption is made, so the answer follows the current state. It keeps a reference
        // to the registry, which must therefore outlive this object.
        return std::make_unique<FrameEncryption>(
            std::function<bool()>([&r] { return r.get<rooms::RoomFrameEncryption>().here(); }));
    });
    registry.registerLazySingleton<ConversationNavigation>(
        [](ServiceRegistry& r) -> std::unique_ptr<ConversationNavigation> {
            return std::make_unique<RouterNavigation>(r.get<shell::Router>());
        });
    registry.registerLazySingleton<ConversationCalls>([](ServiceRegistry& r) {
        return std::make_unique<ConversationCalls>(r.get<FrameEncryption>(), r.get<CallBloc>(), r.get<SignedInDevice>(),
                                                   r.get<storage::AppDatabase>(), r.get<account::Blocks>(),
                                                   r.get<ConversationNavigation>());
    });
    // ConversationVerbs asks for CallPlacing and so gets the shared ConversationCalls through this
    // alias.
    registry.registerAlias<CallPlacing, ConversationCalls>();
    registry.registerLazySingleton<account::CallsWithPeople>(
        [](ServiceRegistry& r) { return std::make_unique<CallBlocEndsCalls>(r.get<CallBloc>()); });
    // A factory, not a singleton: each make gives a new object that the requesting facade owns,
    // with its own revision count. The services passed in are shared ones held by reference, and
    // the face directory is never null on this path. The theme callable is copied, as it is still
    // needed further down.
    registry.registerFactory<ConversationVerbs>([theme](ServiceRegistry& r) {
        return std::make_unique<ConversationVerbs>(theme(), &r.get<media::FaceReads>(), r.get<account::Blocks>(),
                                                   r.get<CallPlacing>(), r.get<FrameEncryption>(),
                                                   r.get<ConversationNavigation>(), r.get<GroupCreation>());
    });
    // Also a factory, so each start-chat screen begins with a cubit of its own and carries over
    // nothing from an earlier one.
    registry.registerFactory<StartChatCubit>(
        [](ServiceRegistry& r) { return std::make_unique<StartChatCubit>(r.get<conversation::UserLookup>()); });
    registry.registerLazySingleton<shell::ShellSources>([](ServiceRegistry& r) -> std::unique_ptr<shell::ShellSources> {
        return std::make_unique<ConversationShellSources>(r.get<ConversationListBloc>(), r.get<shell::FriendBadge>());
    });
    // The lookups of the workspace and the window sit inside the lambda, so the redirect is
    // decided on their state at the time of navigation.
    registry.get<shell::RouteScreens>().addRedirect(
        QStringLiteral("chat"), [&registry](const shell::RouteParams& params) {
            return chatRouteBounce(registry.get<ChatWorkspaceCubit>(), registry.get<WindowManager>(), params);
        });
    // Moving theme is allowed only because this is its last use; a registration added after this
    // line would capture an empty function.
    registry.get<shell::RouteScreens>().add(conversationRouteScreens(registry, std::move(theme)));
}

// Builds only the table: no facade is made until an entry's lambda runs. Each lambda holds its own
// copy of theme but only a reference to the registry, so the registry must outlive the returned
// entries.
std::vector<shell::RouteScreenEntry> conversationRouteScreens(ServiceRegistry& registry,
                                                              std::function<ThemeController&()> theme) {
    std::vector<shell::RouteScreenEntry> screens;
    screens.push_back(
        {QStringLiteral("conversation-list"), qmlFile("ConversationListPage"),
         [&registry, theme](const shell::RouteContext&) {
             // Made before the facade, which takes it over by move. In these calls get hands out a
             // shared service by reference, while make creates an object that passes into the
             // facade's ownership.
             auto flows = std::make_unique<ConversationFlows>(
                 theme(), registry.get<conversation::UserLookup>(), registry.get<conversation::ConversationServices>(),
                 registry.get<conversation::ConversationRows>(), registry.get<ConversationNavigation>());
             auto facade = std::make_unique<ConversationListFacade>(
                 registry.get<ConversationListBloc>(), registry.get<ChatWorkspaceCubit>(),
                 registry.get<ConversationPanes>(), registry.get<ConversationNavigation>(),
                 registry.get<shell::ContentPanes>(), theme(), registry.get<Clock>(), noticeWords, std::move(flows),
                 registry.make<ConversationVerbs>(), registry.get<account::SettingsCategoryDoor>());
             return std::make_unique<shell::FacadeScreen>(std::move(facade));
         }});
    screens.push_back(
        {QStringLiteral("start-chat"), qmlFile("StartChatPage"), [&registry, theme](const shell::RouteContext&) {
             auto facade = std::make_unique<StartChatFacade>(registry.make<StartChatCubit>(), theme(),
                                                             registry.get<ConversationNavigation>());
             return std::make_unique<shell::FacadeScreen>(std::move(facade));
         }});
    screens.push_back(
        {QStringLiteral("new-chat"), qmlFile("NewChatPage"), [&registry, theme](const shell::RouteContext& context) {
             // The participant's id comes from the route's parameters, under the same name as in
             // the path "/chat/new/:participantId".
             auto facade = std::make_unique<NewChatFacade>(context.params.value(QStringLiteral("participantId")),
                                                           registry.get<conversation::ConversationServices>(),
                                                           registry.get<conversation::ConversationRows>(), theme(),
                                                           registry.get<ConversationNavigation>());
             return std::make_unique<shell::FacadeScreen>(std::move(facade));
         }});
    return screens;
}

void registerConversationsQmlTypes(DesignRuntime& design) {
    ThemeController& theme = design.theme();
    // A function static, so it is built once with the theme of the first call, and later calls
    // register the same object. It must stay alive as long as a QML engine uses it, which is why
    // it is not tied to this scope.
    static TextMap* texts = new TextMap(kConversationsTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Conversations", 1, 0, "ConversationsTexts", texts);
    // QML reports this text when a document tries to create one of the types below. Registering
    // them as uncreatable still lets QML name them, for example as property types, while the
    // instances come from C++.
    const QString made = QStringLiteral("made by the conversation screens");
    qmlRegisterUncreatableType<ConversationVerbs>("Kavru.Conversations", 1, 0, "ConversationVerbs", made);
    qmlRegisterUncreatableType<ConversationListFacade>("Kavru.Conversations", 1, 0, "ConversationListFacade", made);
    qmlRegisterUncreatableType<StartChatFacade>("Kavru.Conversations", 1, 0, "StartChatFacade", made);
    qmlRegisterUncreatableType<NewChatFacade>("Kavru.Conversations", 1, 0, "NewChatFacade", made);
    qmlRegisterUncreatableType<PlaceholderPaneFacade>("Kavru.Conversations", 1, 0, "PlaceholderPaneFacade", made);
    qmlRegisterUncreatableType<ConversationFlows>("Kavru.Conversations", 1, 0, "ConversationFlows", made);
}

// Only stores the callback; the types are registered when it is run with a design runtime, whose
// theme the texts need.
void addConversationsQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Conversations"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerConversationsQmlTypes(design);
                                    }});
}

}  // namespace kavru::conversations
