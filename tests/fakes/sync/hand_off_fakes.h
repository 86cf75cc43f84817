#pragma once

// Fakes of the faces the sync engine hands work to: the picture directory,
// notifications, the window and the screens on it, and the media
// store. Each records what it was handed; `HandOffFakes::registerIn` puts
// one of each into a registry in place of the areas' own services.

#include "base/registry/service_registry.h"
#include "core/community/server_screens.h"
#include "core/messages/change_notes.h"
#include "core/social/friends_sync.h"
#include "core/social/social_adapters.h"
#include "core/sync/inbound/inbound_hand_offs.h"
#include "core/sync/outbound/upload_resumer.h"
#include "core/sync/picture_directory.h"

#include <QSet>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace kavru::sync::test {

class RecordingFaces : public social::FriendFaces, public FaceUpdates, public DeletedAccounts {
public:
    int64_t directoryWriteCount() override { return writes; }
    QCoro::Task<void> recordPeople(std::vector<social::FriendEntry> people, int64_t) override {
        recorded.push_back(std::move(people));
        co_return;
    }
    QCoro::Task<void> ownProfileRead(UserProfile profile) override {
        ownProfiles.push_back(std::move(profile));
        co_return;
    }
    QCoro::Task<void> applyIdentity(UserIdentityUpsert upsert) override {
        identities.push_back(std::move(upsert));
        co_return;
    }
    QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember> list) override {
        members.push_back(std::move(list));
        co_return;
    }
    QCoro::Task<void> upsertStamped(FaceKind, QString ownerId, std::optional<QString>) override {
        stamped << ownerId;
        co_return;
    }
    QCoro::Task<void> markDeleted(QString userId) override {
        deleted << userId;
        co_return;
    }
    QCoro::Task<bool> knownDeleted(QString userId) override { co_return deleted.contains(userId); }
    QCoro::Task<bool> askDeleted(QString userId) override { co_return deleted.contains(userId); }

    int64_t writes = 0;
    std::vector<std::vector<social::FriendEntry>> recorded;
    std::vector<UserProfile> ownProfiles;
    std::vector<UserIdentityUpsert> identities;
    std::vector<std::vector<kavru::ConversationMember>> members;
    QStringList stamped;
    QStringList deleted;
};

class FakeScreens : public ConversationFocus, public community::ServerScreens {
public:
    QCoro::Task<bool> onScreen(QString id, bool) override { co_return viewing.contains(id); }
    bool viewingChannel(const QString& channelId) override { return viewing.contains(channelId); }

    QSet<QString> viewing;
};

class RecordingNotices : public ConversationNotices, public SecretChannelNotices {
public:
    QCoro::Task<void> showForStoredMessage(InboundMessageStored message) override {
        stored.push_back(std::move(message));
        co_return;
    }
    QCoro::Task<void> afterChange(QString conversationId, bool) override {
        changed << conversationId;
        co_return;
    }
    QCoro::Task<void> notifySecret(SecretStoredMessage message) override {
        secret.push_back(std::move(message));
        co_return;
    }
    QCoro::Task<void> secretChanged(QString channelId) override {
        changed << channelId;
        co_return;
    }

    std::vector<InboundMessageStored> stored;
    std::vector<SecretStoredMessage> secret;
    QStringList changed;
};

// The media store: files of messages and channels; no attachment upload is
// ever pending.
class RecordingMedia : public messages::MediaFileRemover, public community::ChannelMedia, public UploadResumePorts {
public:
    QCoro::Task<void> removeFile(QString storageKey, MediaOwner) override {
        removedFiles << storageKey;
        co_return;
    }
    Subscription onConnected(std::function<void()>) override { return {}; }
    QCoro::Task<void> sweep() override { co_return; }
    QCoro::Task<QStringList> pendingUploads() override { co_return QStringList{}; }
    QCoro::Task<MessageSendResult> retryAttachment(QString) override {
        co_return failure(MessageSendFailureReason::attachmentFailed);
    }

    QCoro::Task<void> removeChannelMedia(QString channelId) override {
        removed << channelId;
        if (removalFails) throw std::runtime_error("disk gone");
        co_return;
    }
    QCoro::Task<void> pruneChannelMedia(QSet<QString> channelIds) override {
        pruned.push_back(std::move(channelIds));
        co_return;
    }

    QStringList removedFiles;
    QStringList removed;
    std::vector<QSet<QString>> pruned;
    bool removalFails = false;
};

class RecordingRequestNotices : public FriendRequestNotices {
public:
    QCoro::Task<void> showIncomingRequest(QString userId, std::optional<QString> username) override {
        shown.emplace_back(userId, username);
        co_return;
    }
    std::vector<std::pair<QString, std::optional<QString>>> shown;
};

// One of each, registered by reference (the registry does not own them).
struct HandOffFakes {
    RecordingFaces faces;
    RecordingRequestNotices requests;
    RecordingNotices notices;
    FakeScreens screens;
    social::WindowStateSource window;
    RecordingMedia media;

    void registerIn(ServiceRegistry& registry) {
        lend<FaceUpdates>(registry, faces);
        lend<DeletedAccounts>(registry, faces);
        lend<social::FriendFaces>(registry, faces);
        lend<ConversationNotices>(registry, notices);
        lend<SecretChannelNotices>(registry, notices);
        lend<FriendRequestNotices>(registry, requests);
        lend<ConversationFocus>(registry, screens);
        lend<community::ServerScreens>(registry, screens);
        lend<social::WindowStates>(registry, window);
        lend<messages::MediaFileRemover>(registry, media);
        lend<community::ChannelMedia>(registry, media);
        lend<UploadResumePorts>(registry, media);
    }

    template <class T>
    static void lend(ServiceRegistry& registry, T& instance) {
        registry.registerLazySingleton<T>([&instance] { return std::shared_ptr<T>(&instance, [](T*) {}); });
    }
};

}  // namespace kavru::sync::test
