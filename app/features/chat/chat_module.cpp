#include "features/chat/chat_module.h"

#include "base/registry/service_registry.h"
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

// One conversation's screen: its thread (room, stored rows, holder), the
// composer's outbox and the view's facade. Ports the program leaves out are
// their do-nothing forms.
class ChatScreen final : public shell::RouteScreen {
public:
    ChatScreen(ServiceRegistry& r, ThemeController& theme, const QString& conversationId,
               std::optional<conversations::ConversationFacts> facts, bool wide)
        : thread_(r.makeWith<ConversationThread>(ConversationOpening{conversationId, std::move(facts)})),
          outbox_(r.get<storage::AppDatabase>(), optional<sync::OutboxManager>(r), thread_->holder()) {
        if (r.isRegistered<shell::Router>())
            navigation_ = std::make_unique<RouterChatNavigation>(r.get<shell::Router>());
        ChatNavigation& navigation = navigation_ ? *navigation_ : none_;
        MessageForwarding& forwarding = r.isRegistered<MessageForwarding>() ? r.get<MessageForwarding>()
                                                                            : static_cast<MessageForwarding&>(noVerbs_);
        MessageReporting& reporting =
            r.isRegistered<MessageReporting>() ? r.get<MessageReporting>() : static_cast<MessageReporting&>(noVerbs_);
        AttachmentSources& sources = r.isRegistered<AttachmentSources>() ? r.get<AttachmentSources>()
                                                                         : static_cast<AttachmentSources&>(noSources_);
        // Attaching needs both the sheet's sources and the preview.
        const bool attaching = r.isRegistered<AttachPicker>() && r.isRegistered<AttachPreview>();
        AttachPicker& picker = attaching ? r.get<AttachPicker>() : static_cast<AttachPicker&>(noAttaching_);
        AttachPreview& preview = attaching ? r.get<AttachPreview>() : static_cast<AttachPreview&>(noAttaching_);
        AttachmentViewers& viewers = r.isRegistered<AttachmentViewers>()
                                         ? r.get<AttachmentViewers>()
                                         : static_cast<AttachmentViewers&>(noAttaching_);
        media_views::ClipboardImages* clipboard =
            r.isRegistered<AttachPreview>() && r.isRegistered<media::MediaPlatform>()
                ? optional<media_views::ClipboardImages>(r)
                : nullptr;
        facade_ = std::make_unique<ChatViewFacade>(thread_->holder(), outbox_, optional<DraftStore>(r), theme,
                                                   r.get<ShownConversations>(), navigation, forwarding, reporting,
                                                   sources, picker, preview, viewers, clipboard, r.get<Clock>(), wide);
    }
    ~ChatScreen() override {
        facade_.reset();
        thread_->holder().close();
    }
    QObject* facade() override { return facade_.get(); }
    void close() override { thread_->holder().close(); }

private:
    std::unique_ptr<ConversationThread> thread_;
    ConversationOutbox outbox_;
    NoChatNavigation none_;
    NoMessageVerbs noVerbs_;
    NoAttachmentSources noSources_;
    NoAttaching noAttaching_;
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
    registry.registerLazySingleton<ChatScreens>(
        [theme = std::move(theme)](ServiceRegistry& r) { return std::make_unique<ChatScreens>(r, theme); });
    registry.registerLazySingleton<PipelineChatSends>([](ServiceRegistry& r) {
        return std::make_unique<PipelineChatSends>(r.get<sync::MessageSender>(), r.get<sync::MessageChangeSender>(),
                                                   optional<sync::AttachmentMessageSender>(r));
    });
    registry.registerAlias<thread::ThreadSends, PipelineChatSends>();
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
    registry.registerParamFactory<ConversationThread, ConversationOpening>([](ServiceRegistry& r,
                                                                              ConversationOpening opening) {
        // The room's facts a program leaves out are the do-nothing ones.
        static NoPeerMarks noMarks;
        static NoGroupMembers noMembers;
        PeerBlocks& blocks = r.isRegistered<PeerBlocks>() ? r.get<PeerBlocks>() : noMarks;
        PeerDeletion& deletion = r.isRegistered<PeerDeletion>() ? r.get<PeerDeletion>() : noMarks;
        GroupMembers& members = r.isRegistered<GroupMembers>() ? r.get<GroupMembers>() : noMembers;
        auto& db = r.get<storage::AppDatabase>();
        auto scope = std::make_unique<ConversationScope>(db, r.get<thread::ThreadSends>(), r.get<ReadFrames>(),
                                                         r.get<ConversationOnScreen>(), r.get<SignedInDevice>(),
                                                         r.get<Clock>(), blocks, deletion, members, std::move(opening));
        return std::make_unique<ConversationThread>(db, std::move(scope), r.get<social::WindowStates>(),
                                                    r.get<ReadReceiptToggleService>(), r.get<Clock>());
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

}  // namespace kavru::chat
