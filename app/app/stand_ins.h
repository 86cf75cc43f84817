#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "core/community/server_screens.h"
#include "core/messages/change_notes.h"
#include "core/session/session_services.h"
#include "core/social/friends_sync.h"
#include "core/social/window_states.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "core/sync/outbound/upload_resumer.h"
#include "core/sync/picture_directory.h"
#include "features/shell/shell_ports.h"

namespace kavru {

class ServiceRegistry;

// No session to end: nothing ever signs out.
class IdleSessionExit final : public shell::SessionExit {
public:
    Observable<bool>& signingOut() override { return signingOut_; }
    void requestSignOut() override;

private:
    Observable<bool> signingOut_{false};
};

// No picture directory: nothing is recorded, nobody is known deleted.
class NoPictureDirectory final : public sync::FaceUpdates, public sync::DeletedAccounts, public sync::FriendFaces {
public:
    QCoro::Task<void> applyIdentity(sync::UserIdentityUpsert) override { co_return; }
    QCoro::Task<void> upsertMembers(std::vector<ConversationMember>) override { co_return; }
    QCoro::Task<void> upsertStamped(FaceKind, QString, std::optional<QString>) override { co_return; }
    QCoro::Task<void> markDeleted(QString) override { co_return; }
    QCoro::Task<bool> knownDeleted(QString) override { co_return false; }
    QCoro::Task<bool> askDeleted(QString) override { co_return false; }
    int64_t directoryWriteCount() override { return 0; }
    QCoro::Task<void> recordPeople(std::vector<sync::FriendEntry>, int64_t) override { co_return; }
    QCoro::Task<void> ownProfileRead(UserProfile) override { co_return; }
};

// No notifications of stored or changed messages.
class NoMessageNotices final : public sync::MessageNotices {
public:
    QCoro::Task<void> notifyStored(sync::InboundMessageStored) override { co_return; }
    QCoro::Task<void> notifyChanged(QString, bool) override { co_return; }
    QCoro::Task<void> notifySecret(sync::SecretStoredMessage) override { co_return; }
    QCoro::Task<void> secretChanged(QString) override { co_return; }
};

// No friend request notices until the notifications show them.
class NoFriendRequestNotices final : public sync::FriendRequestNotices {
public:
    QCoro::Task<void> showIncomingRequest(QString, std::optional<QString>) override { co_return; }
};

// No screens: nothing is on screen, no server screen keeps channels.
class NoScreens final : public sync::ConversationFocus, public sync::ServerScreens {
public:
    QCoro::Task<bool> onScreen(QString, bool) override { co_return false; }
    bool viewingChannel(const QString&) override { return false; }
    QCoro::Task<bool> cachesSecretChannelsOf(QString) override { co_return false; }
};

// No calls or voice rooms: their signalling is dropped.
class NoCalls final : public sync::CallSignals {
public:
    void callOrVoice(sync::RouterRoute, const QString&, const Json&) override {}
};

// No media store and no attachment uploads: no files to remove, nothing to resume.
class NoMediaStore final : public sync::MediaFileRemover, public sync::ChannelMedia, public sync::UploadResumePorts {
public:
    QCoro::Task<void> removeFile(QString, sync::MediaOwner) override { co_return; }
    QCoro::Task<void> removeChannelMedia(QString) override { co_return; }
    QCoro::Task<void> pruneChannelMedia(QSet<QString>) override { co_return; }
    Subscription onConnected(std::function<void()>) override { return {}; }
    QCoro::Task<void> sweep() override { co_return; }
    QCoro::Task<QStringList> pendingUploads() override { co_return QStringList{}; }
    QCoro::Task<sync::MessageSendResult> retryAttachment(QString messageId) override;
};

// No channel notification listener.
class NoChannelNotifications final : public session::SessionService {
public:
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
};

// No notification service: nothing to start, stop, clear or open.
class NoSessionNotifications final : public session::SessionNotifications {
public:
    QCoro::Task<> startSession() override { co_return; }
    QCoro::Task<> stopSession() override { co_return; }
    QCoro::Task<> clearTokenForLogout(bool) override { co_return; }
    QCoro::Task<> openLaunchNotification() override { co_return; }
    void forgetLaunchNotification() override {}
};

// No call-push bridge. VoipPushBridge is the session's ring face once it is
// made over the host's messenger.
class NoSessionRing final : public session::SessionRing {
public:
    QCoro::Task<> registerForSession() override { co_return; }
    QCoro::Task<> endSession() override { co_return; }
    QCoro::Task<> clearForLogout(bool) override { co_return; }
};

void registerStandIns(ServiceRegistry& registry);

}  // namespace kavru
