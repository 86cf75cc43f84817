#pragma once

// What the conversation list's holder asks of the service and of the
// picture directory, as narrow faces with their real forms.

#include "core/model/face_kind.h"
#include "core/network/conversation_api.h"
#include "core/network/user_api.h"

#include <QCoroTask>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kavru::sync {
class FaceUpdates;
}

namespace kavru::media {
class FaceDirectory;
class AvatarCache;
}  // namespace kavru::media

namespace kavru::conversations {

// The service's conversations, their members and the peers' profiles.
class ConversationDirectory {
public:
    virtual ~ConversationDirectory() = default;
    virtual QCoro::Task<std::vector<kavru::Conversation>> listConversations() = 0;
    virtual QCoro::Task<std::vector<kavru::ConversationMember>> getMembers(QString conversationId) = 0;
    virtual QCoro::Task<kavru::UserProfile> getUserById(QString userId) = 0;
};

class ApiConversationDirectory final : public ConversationDirectory {
public:
    // Both must outlive this object.
    ApiConversationDirectory(const ConversationApi& conversations, const UserApi& users)
        : conversations_(conversations), users_(users) {}
    QCoro::Task<std::vector<kavru::Conversation>> listConversations() override;
    QCoro::Task<std::vector<kavru::ConversationMember>> getMembers(QString conversationId) override;
    QCoro::Task<kavru::UserProfile> getUserById(QString userId) override;

private:
    const ConversationApi& conversations_;
    const UserApi& users_;
};

// The names, picture stamps and deletion marks the list records.
class ConversationFaces {
public:
    virtual ~ConversationFaces() = default;
    virtual QCoro::Task<void> markDeleted(QString userId) = 0;
    virtual QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember> members) = 0;
    // One user's picture stamp and names.
    virtual QCoro::Task<void> upsertUser(QString userId, std::optional<QString> stamp,
                                         std::optional<QString> displayName, std::optional<QString> username) = 0;
    // The picture stamps of the listed groups; the cached pictures of every
    // other group are dropped.
    virtual QCoro::Task<void> keepGroupPictures(std::map<QString, std::optional<QString>> stamps) = 0;
};

class DirectoryConversationFaces final : public ConversationFaces {
public:
    // Both must outlive this object.
    DirectoryConversationFaces(media::FaceDirectory& faces, media::AvatarCache& avatars)
        : faces_(faces), avatars_(avatars) {}
    QCoro::Task<void> markDeleted(QString userId) override;
    QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember> members) override;
    QCoro::Task<void> upsertUser(QString userId, std::optional<QString> stamp, std::optional<QString> displayName,
                                 std::optional<QString> username) override;
    QCoro::Task<void> keepGroupPictures(std::map<QString, std::optional<QString>> stamps) override;

private:
    media::FaceDirectory& faces_;
    media::AvatarCache& avatars_;
};

// Over the sync engine's picture directory face: names and stamps are
// recorded; cached group pictures are left to the avatar cache's own sweep.
class PictureDirectoryFaces final : public ConversationFaces {
public:
    explicit PictureDirectoryFaces(sync::FaceUpdates& faces) : faces_(faces) {}
    QCoro::Task<void> markDeleted(QString userId) override;
    QCoro::Task<void> upsertMembers(std::vector<kavru::ConversationMember> members) override;
    QCoro::Task<void> upsertUser(QString userId, std::optional<QString> stamp, std::optional<QString> displayName,
                                 std::optional<QString> username) override;
    QCoro::Task<void> keepGroupPictures(std::map<QString, std::optional<QString>> stamps) override;

private:
    sync::FaceUpdates& faces_;
};

}  // namespace kavru::conversations
