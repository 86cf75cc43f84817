#include "features/chat/chat_module.h"

#include "base/registry/service_registry.h"
#include "features/chat/chat_bindings.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "core/media/face_directory.h"
#include "core/media/media_platform.h"
#include "core/network/ws_manager.h"
#include "core/settings/draft_store.h"
#include "core/social/block_list.h"
#include "core/sync/outbound/attachment_sends.h"
#include "core/sync/outbound/change_sender.h"
#include "core/sync/outbound/message_sender.h"
#include "core/sync/outbound/outbox_manager.h"
#include "features/chat/chat_adapters.h"
#include "features/chat/chat_scope.h"
#include "features/chat/chat_texts.h"
#include "features/chat/chat_view.h"
#include "features/conversations/conversation_list_bloc.h"
#include "features/conversations/conversation_verbs.h"
#include "features/shell/router.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::chat {
namespace {

// Opens the people around a chat through the router.
class RouterChatNavigation final : public ChatNavigation {
public:
    explicit RouterChatNavigation(shell::Router& router) : router_(router) {}
    void showUserProfile(const QString& userId) override { router_.push(QStringLiteral("/users/") + userId); }
    void openGroupInfo(const QString& conversationId) override {
        router_.push(QStringLiteral("/group/") + conversationId + QStringLiteral("/info"));
    }
    void back() override { router_.pop(); }

private:
    shell::Router& router_;
};

// One conversation's screen: its thread (room, stored rows, holder), the
// composer's outbox and the view's facade.
class ChatScreen final : public shell::RouteScreen {
public:
    ChatScreen(ServiceRegistry& r, ThemeController& theme, const QString& conversationId,
               std::optional<conversations::ConversationFacts> facts, bool wide)
        : thread_(r.makeWith<ConversationThread>(ConversationOpening{conversationId, std::move(facts)})),
          outbox_(r.get<storage::AppDatabase>(), r.get<sync::OutboxManager>(), thread_->holder()),
          navigation_(r.get<shell::Router>()),
          facade_(std::make_unique<ChatViewFacade>(
              thread_->holder(), outbox_, r.get<DraftStore>(), theme, r.get<ShownConversations>(), navigation_,
              r.get<MessageForwarding>(), r.get<MessageReporting>(), r.get<AttachmentSources>(), r.get<AttachPicker>(),
              r.get<AttachPreview>(), r.get<AttachmentViewers>(), r.get<media_views::ClipboardImages>(),
              r.make<conversations::ConversationVerbs>(), r.get<Clock>(), wide)) {}
    ~ChatScreen() override {
        facade_.reset();
        thread_->holder().close();
    }
    QObject* facade() override { return facade_.get(); }
    void close() override { thread_->holder().close(); }

private:
    std::unique_ptr<ConversationThread> thread_;
    ConversationOutbox outbox_;
    RouterChatNavigation navigation_;
    std::unique_ptr<ChatViewFacade> facade_;
};

// Makes the chat screens with the program's theme.
class ChatScreens {
public:
    ChatScreens(ServiceRegistry& registry, std::function<ThemeController&()> theme)
        : registry_(registry), theme_(std::move(theme)) {}
    std::unique_ptr<shell::RouteScreen> make(const QString& conversationId,
                                             std::optional<conversations::ConversationFacts> facts, bool wide) {
        return std::make_unique<ChatScreen>(registry_, theme_(), conversationId, std::move(facts), wide);
    }

private:
    ServiceRegistry& registry_;
    std::function<ThemeController&()> theme_;
};

}  // namespace

void registerChat(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    addChatQmlModule(registry);
    // The chat's answers to the ports of the areas below it.
    registerChatBindings(registry);
    registry.registerLazySingleton<ChatScreens>(
        [theme = std::move(theme)](ServiceRegistry& r) { return std::make_unique<ChatScreens>(r, theme); });
    registry.registerLazySingleton<PipelineChatSends>([](ServiceRegistry& r) {
        return std::make_unique<PipelineChatSends>(r.get<sync::MessageSender>(), r.get<sync::MessageChangeSender>(),
                                                   r.get<sync::AttachmentMessageSender>());
    });
    registry.registerAlias<thread::ThreadSends, PipelineChatSends>();
    registry.registerLazySingleton<SocketReadFrames>(
        [](ServiceRegistry& r) { return std::make_unique<SocketReadFrames>(r.get<WsManager>()); });
    registry.registerAlias<ReadFrames, SocketReadFrames>();
    registry.registerLazySingleton<ShownConversations>([] { return std::make_unique<ShownConversations>(); });
    registry.registerLazySingleton<BlockListPeers>(
        [](ServiceRegistry& r) { return std::make_unique<BlockListPeers>(r.get<social::BlockList>()); });
    registry.registerAlias<PeerBlocks, BlockListPeers>();
    registry.registerLazySingleton<DirectoryPeerDeletion>(
        [](ServiceRegistry& r) { return std::make_unique<DirectoryPeerDeletion>(r.get<media::FaceDirectory>()); });
    registry.registerAlias<PeerDeletion, DirectoryPeerDeletion>();
    registry.registerLazySingleton<PlatformAttachPicker>(
        [](ServiceRegistry& r) { return std::make_unique<PlatformAttachPicker>(r.get<media::MediaPlatform>()); });
    registry.registerAlias<AttachPicker, PlatformAttachPicker>();
    registry.registerParamFactory<ConversationThread, ConversationOpening>(
        [](ServiceRegistry& r, ConversationOpening opening) {
            auto& db = r.get<storage::AppDatabase>();
            auto scope = std::make_unique<ConversationScope>(db, r.get<thread::ThreadSends>(), r.get<ReadFrames>(),
                                                             r.get<ConversationOnScreen>(), r.get<SignedInDevice>(),
                                                             r.get<Clock>(), r.get<PeerBlocks>(), r.get<PeerDeletion>(),
                                                             r.get<GroupMembers>(), std::move(opening));
            return std::make_unique<ConversationThread>(db, std::move(scope), r.get<social::WindowStates>(),
                                                        r.get<ReadReceiptToggleService>(), r.get<Clock>());
        });

    registry.get<shell::RouteScreens>().add(
        {QStringLiteral("chat"), QString::fromLatin1(kChatPageQml), [&registry](const shell::RouteContext& context) {
             const QString id = context.params.value(QStringLiteral("conversationId"));
             // A conversation the list holds shows its header and hint at
             // once, before the page has read its row.
             auto facts = conversations::ConversationFacts::fromList(
                 registry.get<conversations::ConversationListBloc>().state(), id);
             return registry.get<ChatScreens>().make(id, std::move(facts), false);
         }});
}

std::unique_ptr<shell::RouteScreen> chatPaneScreen(ServiceRegistry& registry, const QString& conversationId,
                                                   std::optional<conversations::ConversationFacts> facts) {
    return registry.get<ChatScreens>().make(conversationId, std::move(facts), true);
}

conversations::ConversationPane chatPane(ServiceRegistry& registry, const QString& conversationId,
                                         const conversations::ConversationFacts& facts) {
    return {chatPaneScreen(registry, conversationId, facts), QString::fromLatin1(kChatViewQml)};
}

void registerChatQmlTypes(ThemeController& theme) {
    static TextMap* texts = new TextMap(kChatTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Chat", 1, 0, "ChatTexts", texts);
    const QString made = QStringLiteral("made by the chat routes and panes");
    qmlRegisterUncreatableType<ChatViewFacade>("Kavru.Chat", 1, 0, "ChatViewFacade", made);
}

void addChatQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Chat"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerChatQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::chat
