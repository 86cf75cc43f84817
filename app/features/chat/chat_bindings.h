#pragma once

// The chat joined to the areas around it: the workspace's panes drawn by
// the chat and group info screens, the chat's forward and report verbs
// through the window's doors, its attach preview as the media preview
// page, what it reads of a committed attachment's sources, its viewers on
// the photo and video routes, and its "viewing" answer read from the
// notifications' own.

#include "features/chat/chat_ports.h"
#include "features/conversations/conversations_ports.h"

#include <functional>

namespace kavru {
class Clock;
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::conversations {
class ChatWorkspaceCubit;
}

namespace kavru::media {
class MediaStore;
}

namespace kavru::media_views {
class MediaPreviews;
class MediaViewers;
}  // namespace kavru::media_views

namespace kavru::notification {
class NotificationRouter;
}

namespace kavru::shell {
class ViewDoors;
}

namespace kavru::chat {

// The workspace's panes: the chat view and the group info pane. Leaving
// the group from its pane closes the pane.
class WorkspacePanes final : public conversations::ConversationPanes {
public:
    WorkspacePanes(ServiceRegistry& registry, conversations::ChatWorkspaceCubit& workspace);
    conversations::ConversationPane chatPane(const QString& conversationId,
                                             const conversations::ConversationFacts& facts) override;
    conversations::ConversationPane groupInfoPane(const QString& conversationId) override;

private:
    ServiceRegistry& registry_;
    conversations::ChatWorkspaceCubit& workspace_;
};

// A chat's forward and report verbs through the forwarding doors.
class ChatDoorVerbs final : public MessageForwarding, public MessageReporting {
public:
    explicit ChatDoorVerbs(shell::ViewDoors& doors) : doors_(doors) {}
    bool offersForward(const storage::Message& message) const override;
    void forwardStoredMessage(const storage::Message& message) override;
    bool reportOffered() const override { return true; }
    // The report form reads its own evidence (names included) from the
    // stored message.
    void reportStoredMessage(const storage::Message& message, bool inGroup,
                             std::function<std::optional<QString>(const QString&)> nameOf) override;

private:
    shell::ViewDoors& doors_;
};

// The chat's attach preview as the media preview page.
class ChatMediaPreview final : public AttachPreview {
public:
    explicit ChatMediaPreview(media_views::MediaPreviews& previews) : previews_(previews) {}
    QCoro::Task<std::optional<std::vector<OutgoingFile>>> present(QString composerText,
                                                                  std::vector<media::PickedFile> files) override;

private:
    media_views::MediaPreviews& previews_;
};

// A committed attachment is gone unless the media store holds this
// message's readable copy, or the service still holds it (its window has
// not passed).
class StoreAttachmentSources final : public AttachmentSources {
public:
    StoreAttachmentSources(media::MediaStore& store, Clock& clock) : store_(store), clock_(clock) {}
    bool gone(const storage::Message& message) const override;

private:
    media::MediaStore& store_;
    Clock& clock_;
};

// The chat's tiles open the photo and video viewer routes.
class RouteAttachmentViewers final : public AttachmentViewers {
public:
    explicit RouteAttachmentViewers(media_views::MediaViewers& viewers) : viewers_(viewers) {}
    void openPhoto(const QString& path, const QString& name, std::optional<double> aspectRatio) override;
    void openVideo(const QString& path, const QString& name) override;

private:
    media_views::MediaViewers& viewers_;
};

// The chat's "viewing" answer is the notifications' own: the route on top
// or the workspace's pane shows the conversation.
class RouterConversationOnScreen final : public ConversationOnScreen {
public:
    explicit RouterConversationOnScreen(notification::NotificationRouter& router) : router_(router) {}
    bool viewing(const QString& conversationId) const override;
    Subscription onChange(std::function<void()> listener) override;

private:
    notification::NotificationRouter& router_;
};

// Registers the bindings above; before the conversation areas look for
// their ports.
void registerChatBindings(ServiceRegistry& registry);

}  // namespace kavru::chat
