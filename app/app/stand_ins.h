#pragma once

// Stand-ins for services the program has no real implementation of yet,
// each of the shape its callers use. The composition root registers them;
// the area that builds the real service replaces its registration and
// deletes its stand-in here.

#include "core/community/server_screens.h"
#include "core/messages/change_notes.h"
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

// No server screens: no channel is viewed, none keeps secret channels.
class NoServerScreens final : public sync::ServerScreens {
public:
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

void registerStandIns(ServiceRegistry& registry);

}  // namespace kavru
