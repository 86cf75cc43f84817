#pragma once

#include "features/chat/chat_namespace.h"

// What the chat screens need of the services and areas around them, as
// narrow interfaces (the send pipeline is the thread's `ThreadSends`). The adapters over the real services are bound in
// chat_module.cpp; the verbs of areas built after this one (forwarding,
// reports, the media preview and viewers, the group-info pane) are bound at
// the composition root.

#include "base/bytes/bytes.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "core/media/media_platform.h"
#include "core/storage/rows.h"
#include "core/sync/outbound/attachment_content.h"
#include "core/sync/outbound/send_result.h"
#include "shared/thread/thread_scope.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::chat {

// The socket's read frame: throws when the socket is not connected.
class ReadFrames {
public:
    virtual ~ReadFrames() = default;
    virtual void sendRead(const QString& conversationId, int64_t readUpToMs) = 0;
};

// Whether the user is looking at a conversation now, and a signal after
// every change of what is on screen.
class ConversationOnScreen {
public:
    virtual ~ConversationOnScreen() = default;
    virtual bool viewing(const QString& conversationId) const = 0;
    virtual Subscription onChange(std::function<void()> listener) = 0;
};

// Forwarding a stored message (offered or not, then the picker).
class MessageForwarding {
public:
    virtual ~MessageForwarding() = default;
    virtual bool offersForward(const storage::Message& message) const = 0;
    virtual void forwardStoredMessage(const storage::Message& message) = 0;
};

// Reporting a stored message of someone else.
class MessageReporting {
public:
    virtual ~MessageReporting() = default;
    virtual bool reportOffered() const = 0;
    // `inGroup`: the report's place is the group, otherwise the direct chat;
    // `nameOf` names users for the evidence.
    virtual void reportStoredMessage(const storage::Message& message, bool inGroup,
                                     std::function<std::optional<QString>(const QString&)> nameOf) = 0;
};

// One file the preview let through, with its caption.
struct OutgoingFile {
    QString fileName;
    sync::AttachmentContent content;
    QString caption;
};

// The full-page preview of files before they are sent: none when cancelled.
class AttachPreview {
public:
    virtual ~AttachPreview() = default;
    virtual QCoro::Task<std::optional<std::vector<OutgoingFile>>> present(QString composerText,
                                                                          std::vector<media::PickedFile> files) = 0;
};

// The sources of the attach sheet. Each answers nothing when the user
// picked nothing.
enum class AttachSource { library, camera, file };
class AttachPicker {
public:
    virtual ~AttachPicker() = default;
    virtual bool offers(AttachSource source) const = 0;
    virtual QCoro::Task<std::vector<media::PickedFile>> pick(AttachSource source) = 0;
};

// Whether a committed attachment can still be had: a readable local copy of
// this conversation's message, or a server copy within its window.
class AttachmentSources {
public:
    virtual ~AttachmentSources() = default;
    virtual bool gone(const storage::Message& message) const = 0;
};

// Opens the people and panes around a chat.
class ChatNavigation {
public:
    virtual ~ChatNavigation() = default;
    virtual void showUserProfile(const QString& userId) = 0;
    virtual void openGroupInfo(const QString& conversationId) = 0;
    // Leaves the conversation's page for the one under it.
    virtual void back() = 0;
};

// The full-window viewers of a stored photo or video.
class AttachmentViewers {
public:
    virtual ~AttachmentViewers() = default;
    // `aspectRatio`: width ÷ height when known.
    virtual void openPhoto(const QString& path, const QString& name, std::optional<double> aspectRatio) = 0;
    virtual void openVideo(const QString& path, const QString& name) = 0;
};

// The group's members from the service, stored in the face directory on
// the way; throws on failure.
class GroupMembers {
public:
    virtual ~GroupMembers() = default;
    virtual QCoro::Task<QStringList> fetchAndStore(QString conversationId) = 0;
};

}  // namespace kavru::chat

namespace kavru::chat {

// The user's block list as a chat reads it.
class PeerBlocks {
public:
    virtual ~PeerBlocks() = default;
    virtual bool isBlocked(const QString& userId) const = 0;
    virtual Subscription onChange(std::function<void()> listener) = 0;
};

// Whether a user's account is known deleted, following the directory's
// mark (the directory may read the user's row to learn it).
class PeerDeletion {
public:
    virtual ~PeerDeletion() = default;
    virtual bool knownDeleted(const QString& userId) = 0;
    // Later changes of the mark.
    virtual Subscription watch(const QString& userId, std::function<void(bool deleted)> onChange) = 0;
};

}  // namespace kavru::chat

namespace kavru::chat {

// Which conversations a chat view shows now: a view counts as shown from
// its start to its end.
class ShownConversations final : public ConversationOnScreen {
public:
    bool viewing(const QString& conversationId) const override { return shown_.value(conversationId) > 0; }
    Subscription onChange(std::function<void()> listener) override;
    void show(const QString& conversationId);
    void hide(const QString& conversationId);

private:
    QHash<QString, int> shown_;
    Stream<int> changes_;
};

}  // namespace kavru::chat
