/*
 * Adapts the ports that the chat and the workspace call to the services around them, mostly by
 * passing a call straight on. Two adapters do more: the attach preview turns the page's outcome
 * into files ready to send, and the attachment source check weighs the local store against an
 * expiry time. The adapters hold references and own none of their collaborators, so those services
 * must outlive them. The registration function at the end ties each port to its adapter, and the
 * factories fetch collaborators from the registry when they run, not when they are registered.
 */
#include "features/chat/chat_bindings.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/media/media_store.h"
#include "core/messages/replies.h"
#include "core/notification/notification_router.h"
#include "features/chat/chat_module.h"
#include "features/conversations/chat_workspace_cubit.h"
#include "features/forwarding/forward_source.h"
#include "features/groups/groups_module.h"
#include "features/media_views/media_preview_screen.h"
#include "features/media_views/media_viewers.h"
#include "features/shell/view_doors.h"

namespace kavru::chat {

WorkspacePanes::WorkspacePanes(ServiceRegistry& registry, conversations::ChatWorkspaceCubit& workspace)
    : registry_(registry), workspace_(workspace) {}

conversations::ConversationPane WorkspacePanes::chatPane(const QString& conversationId,
                                                         const conversations::ConversationFacts& facts) {
    return chat::chatPane(registry_, conversationId, facts);
}

// The callback captures the cubit itself, not this adapter, so a pane that is still open depends
// only on the cubit's lifetime.
conversations::ConversationPane WorkspacePanes::groupInfoPane(const QString& conversationId) {
    auto& workspace = workspace_;
    groups::GroupInfoPane pane =
        groups::groupInfoPaneScreen(registry_, conversationId, [&workspace] { workspace.closeInfo(); });
    return {std::move(pane.screen), std::move(pane.qmlFile)};
}

bool ChatDoorVerbs::offersForward(const storage::Message& message) const {
    return forwarding::offersForward(message);
}

void ChatDoorVerbs::forwardStoredMessage(const storage::Message& message) {
    doors_.askForward(message.id);
}

// Only the message id and the kind of conversation reach the door; the name lookup is left unnamed
// because nothing here calls it.
void ChatDoorVerbs::reportStoredMessage(const storage::Message& message, bool inGroup,
                                        std::function<std::optional<QString>(const QString&)>) {
    doors_.askReport(message.id, inGroup ? QStringLiteral("group") : QStringLiteral("direct"));
}

QCoro::Task<std::optional<std::vector<OutgoingFile>>> ChatMediaPreview::present(QString composerText,
                                                                                std::vector<media::PickedFile> files) {
    auto shown = previews_.present(std::move(composerText), std::move(files));
    media_views::PreviewOutcome outcome = co_await std::move(shown);
    // No outcome becomes nullopt, which callers can tell apart from an outcome with an empty list:
    // that one returns an empty vector.
    if (!outcome) co_return std::nullopt;
    std::vector<OutgoingFile> out;
    out.reserve(outcome->size());
    for (media_views::OutgoingAttachment& item : *outcome) {
        // An empty path means the item carries its content in memory, so the bytes are moved out.
        // Otherwise the content is described by path, size and modification time, and no bytes are
        // taken from the item.
        sync::AttachmentContent content = item.path.isEmpty()
                                              ? sync::AttachmentContent(std::move(item.bytes))
                                              : sync::AttachmentContent::ofFile(item.path, item.size, item.modifiedNs);
        out.push_back({std::move(item.name), std::move(content), std::move(item.caption)});
    }
    co_return out;
}

// Answers true only when every check points to a loss. A message without an attachment, or one
// whose description can't be read or has no storage key, counts as not gone.
bool StoreAttachmentSources::gone(const storage::Message& message) const {
    if (!message.attachment) return false;
    const std::optional<v1::Attachment> described = messages::attachmentOf(*message.attachment);
    if (!described || described->storagekey().empty()) return false;
    const MediaOwner owner{QStringLiteral("dm"), message.conversationId, message.id};
    // The store is asked before the clock, so a local copy keeps the attachment available even
    // after its expiry time.
    if (store_.fileSync(QString::fromStdString(described->storagekey()), owner)) return false;
    const int64_t closesAtSeconds = described->expiresat();
    // The expiry is in seconds and the clock in milliseconds. With expiresat 1700 the attachment
    // is gone from nowMs 1700000 on, but not at 1699999. Zero or a negative value means no expiry,
    // so time alone never makes it gone.
    return closesAtSeconds > 0 && clock_.nowMs() >= closesAtSeconds * 1000;
}

// ---------------------------------------------------------------- viewers

void RouteAttachmentViewers::openPhoto(const QString& path, const QString& name, std::optional<double> aspectRatio) {
    viewers_.openPhoto(path, name, aspectRatio);
}

void RouteAttachmentViewers::openVideo(const QString& path, const QString& name) {
    viewers_.openVideo(path, name);
}

bool RouterConversationOnScreen::viewing(const QString& conversationId) const {
    return router_.isViewingConversation(conversationId);
}

// The listener receives no value, so it has to call viewing() again to learn what changed for its
// conversation.
Subscription RouterConversationOnScreen::onChange(std::function<void()> listener) {
    return router_.onScreenChanges().listen(std::move(listener));
}

// ---------------------------------------------------------- registrations

void registerChatBindings(ServiceRegistry& registry) {
    registry.registerLazySingleton<conversations::ConversationPanes>(
        [](ServiceRegistry& r) -> std::unique_ptr<conversations::ConversationPanes> {
            return std::make_unique<WorkspacePanes>(r, r.get<conversations::ChatWorkspaceCubit>());
        });
    // Registered under its concrete type so that both aliases below lead to this one registration
    // instead of each port having its own adapter.
    registry.registerLazySingleton<ChatDoorVerbs>(
        [](ServiceRegistry& r) { return std::make_unique<ChatDoorVerbs>(r.get<shell::ViewDoors>()); });
    registry.registerAlias<MessageForwarding, ChatDoorVerbs>();
    registry.registerAlias<MessageReporting, ChatDoorVerbs>();
    registry.registerLazySingleton<AttachPreview>([](ServiceRegistry& r) -> std::unique_ptr<AttachPreview> {
        return std::make_unique<ChatMediaPreview>(r.get<media_views::MediaPreviews>());
    });
    registry.registerLazySingleton<StoreAttachmentSources>([](ServiceRegistry& r) {
        return std::make_unique<StoreAttachmentSources>(r.get<media::MediaStore>(), r.get<Clock>());
    });
    registry.registerAlias<AttachmentSources, StoreAttachmentSources>();
    registry.registerLazySingleton<RouteAttachmentViewers>([](ServiceRegistry& r) {
        return std::make_unique<RouteAttachmentViewers>(r.get<media_views::MediaViewers>());
    });
    registry.registerAlias<AttachmentViewers, RouteAttachmentViewers>();
    registry.registerLazySingleton<RouterConversationOnScreen>([](ServiceRegistry& r) {
        return std::make_unique<RouterConversationOnScreen>(r.get<notification::NotificationRouter>());
    });
    registry.registerAlias<ConversationOnScreen, RouterConversationOnScreen>();
}

}  // namespace kavru::chat
