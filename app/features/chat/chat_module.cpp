#include "features/chat/chat_module.h"

#include "base/registry/service_registry.h"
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
#include "features/chat/chat_bloc.h"
#include "features/chat/chat_texts.h"
#include "features/chat/chat_view.h"
#include "features/conversations/conversation_list_bloc.h"
#include "features/shell/router.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::chat {
namespace {

template <class T>
T* optional(ServiceRegistry& r) {
    return r.isRegistered<T>() ? &r.get<T>() : nullptr;
}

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

// One conversation's screen: its state holder and the view's facade.
class ChatScreen final : public shell::RouteScreen {
public:
    ChatScreen(ServiceRegistry& r, ThemeController& theme, const QString& conversationId,
               std::optional<conversations::ConversationFacts> facts, bool wide)
        : bloc_(r.makeWith<ChatBloc>(QString(conversationId))) {
        if (r.isRegistered<shell::Router>())
            navigation_ = std::make_unique<RouterChatNavigation>(r.get<shell::Router>());
        ChatViewServices services{r.get<storage::AppDatabase>(), theme, r.get<SignedInDevice>()};
        services.drafts = optional<DraftStore>(r);
        services.outbox = optional<sync::OutboxManager>(r);
        services.blocks = optional<PeerBlocks>(r);
        services.deletion = optional<PeerDeletion>(r);
        services.members = optional<GroupMembers>(r);
        services.forwarding = optional<MessageForwarding>(r);
        services.reporting = optional<MessageReporting>(r);
        services.sources = optional<AttachmentSources>(r);
        services.picker = optional<AttachPicker>(r);
        services.preview = optional<AttachPreview>(r);
        services.navigation = navigation_.get();
        services.viewers = optional<AttachmentViewers>(r);
        services.shown = optional<ShownConversations>(r);
        services.clock = &r.get<Clock>();
        if (r.isRegistered<media::MediaPlatform>()) services.clipboard = optional<media_views::ClipboardImages>(r);
        facade_ = std::make_unique<ChatViewFacade>(services, *bloc_, std::move(facts), wide);
    }
    ~ChatScreen() override {
        facade_.reset();
        bloc_->close();
    }
    QObject* facade() override { return facade_.get(); }
    void close() override { bloc_->close(); }

private:
    std::unique_ptr<ChatBloc> bloc_;
    std::unique_ptr<ChatNavigation> navigation_;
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
    registry.registerLazySingleton<ChatScreens>(
        [theme = std::move(theme)](ServiceRegistry& r) { return std::make_unique<ChatScreens>(r, theme); });
    registry.registerLazySingleton<PipelineChatSends>([](ServiceRegistry& r) {
        return std::make_unique<PipelineChatSends>(r.get<sync::MessageSender>(), r.get<sync::MessageChangeSender>(),
                                                   optional<sync::AttachmentMessageSender>(r));
    });
    registry.registerAlias<ChatSends, PipelineChatSends>();
    registry.registerLazySingleton<SocketReadFrames>(
        [](ServiceRegistry& r) { return std::make_unique<SocketReadFrames>(r.get<WsManager>()); });
    registry.registerAlias<ReadFrames, SocketReadFrames>();
    registry.registerLazySingleton<ShownConversations>([] { return std::make_unique<ShownConversations>(); });
    if (!registry.isRegistered<ConversationOnScreen>())
        registry.registerAlias<ConversationOnScreen, ShownConversations>();
    if (registry.isRegistered<social::BlockList>()) {
        registry.registerLazySingleton<BlockListPeers>(
            [](ServiceRegistry& r) { return std::make_unique<BlockListPeers>(r.get<social::BlockList>()); });
        registry.registerAlias<PeerBlocks, BlockListPeers>();
    }
    if (registry.isRegistered<media::FaceDirectory>()) {
        registry.registerLazySingleton<DirectoryPeerDeletion>(
            [](ServiceRegistry& r) { return std::make_unique<DirectoryPeerDeletion>(r.get<media::FaceDirectory>()); });
        registry.registerAlias<PeerDeletion, DirectoryPeerDeletion>();
    }
    if (registry.isRegistered<media::MediaPlatform>() && !registry.isRegistered<AttachPicker>()) {
        registry.registerLazySingleton<PlatformAttachPicker>(
            [](ServiceRegistry& r) { return std::make_unique<PlatformAttachPicker>(r.get<media::MediaPlatform>()); });
        registry.registerAlias<AttachPicker, PlatformAttachPicker>();
    }
    registry.registerParamFactory<ChatBloc, QString>([](ServiceRegistry& r, QString conversationId) {
        return std::make_unique<ChatBloc>(
            ChatBloc::Collaborators{r.get<storage::AppDatabase>(), r.get<ChatSends>(), r.get<ConversationOnScreen>(),
                                    r.get<ReadFrames>(), r.get<social::WindowStates>(),
                                    r.get<ReadReceiptToggleService>(), r.get<Clock>()},
            std::move(conversationId));
    });

    registry.get<shell::RouteScreens>().add(
        {QStringLiteral("chat"), QString::fromLatin1(kChatPageQml), [&registry](const shell::RouteContext& context) {
             const QString id = context.params.value(QStringLiteral("conversationId"));
             // A conversation the list holds shows its header and hint at
             // once, before the page has read its row.
             std::optional<conversations::ConversationFacts> facts;
             if (registry.isRegistered<conversations::ConversationListBloc>())
                 facts = conversations::ConversationFacts::fromList(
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
    qmlRegisterUncreatableType<ChatRowsModel>("Kavru.Chat", 1, 0, "ChatRowsModel", made);
}

void addChatQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Chat"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerChatQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::chat
