/*
 * Implements the profile ports as thin adapters, so the cubit can work against the interfaces
 * while these classes reach the real services. Each adapter holds nothing but references and owns
 * none of what it calls: the services must outlive the adapter and the tasks still running.
 * One-line forwards stand in the class bodies, the longer conversions in the source file.
 */
#pragma once

// The profile screens' faces over the real services. The face directory,
// the avatar cache and the friend table are optional: without them nothing
// is remembered and no friend is counted.

#include "core/network/conversation_api.h"
#include "core/network/user_api.h"
#include "features/account/profile_ports.h"

namespace kavru {
// Declared only, since the adapters below just keep references to these; code that uses their
// members needs the full headers. UserApi and AvatarApi are called inline here, so their full
// definitions are needed.
class AppearOfflineService;
class AvatarVisibilityService;
namespace media {
class AvatarCache;
class FaceDirectory;
}  // namespace media
namespace storage {
class AppDatabase;
}
}  // namespace kavru

namespace kavru::account {

class ServiceOwnAccount final : public OwnAccount {
public:
    ServiceOwnAccount(UserApi& users, AvatarApi& avatars) : users_(users), avatars_(avatars) {}
    QCoro::Task<UserProfile> getMe() override { return users_.getMe(); }
    QCoro::Task<UserProfile> updateProfile(std::optional<QString> displayName, std::optional<QString> bio) override;
    QCoro::Task<> uploadAvatar(QByteArray jpeg) override;
    QCoro::Task<> deleteAvatar() override { return avatars_.deleteAvatar(); }

private:
    UserApi& users_;
    AvatarApi& avatars_;
};

// Keeps no copy of either setting: the getters ask the services at each call, so after a change or
// an adopt the caller reads what the service then holds.
class ServicePrivacySettings final : public PrivacySettings {
public:
    ServicePrivacySettings(AppearOfflineService& appearOffline, AvatarVisibilityService& visibility)
        : appearOffline_(appearOffline), visibility_(visibility) {}
    QCoro::Task<> load() override;
    bool appearOffline() const override;
    AvatarVisibility visibility() const override;
    QCoro::Task<> setAppearOffline(bool enabled) override;
    QCoro::Task<> setVisibility(AvatarVisibility visibility) override;
    QCoro::Task<> adopt(std::optional<bool> appearOffline, std::optional<AvatarVisibility> visibility) override;

private:
    AppearOfflineService& appearOffline_;
    AvatarVisibilityService& visibility_;
};

class DirectoryFaces final : public ProfileFaces {
public:
    DirectoryFaces(media::FaceDirectory& directory, media::AvatarCache& cache) : directory_(directory), cache_(cache) {}
    // The base declares defaults for the last two arguments, this override doesn't: a call through
    // ProfileFaces may leave them out, one through DirectoryFaces must give all four.
    QCoro::Task<> storeUser(QString userId, std::optional<QString> stamp, std::optional<QString> displayName,
                            std::optional<QString> username) override;
    QCoro::Task<> storeUsers(std::map<QString, std::optional<QString>> stamps,
                             std::map<QString, ProfileNames> names) override;
    QCoro::Task<> storeServerIcons(std::map<QString, std::optional<QString>> stamps) override;
    QCoro::Task<> setOwnNames(QString userId, std::optional<QString> displayName,
                              std::optional<QString> username) override;
    QCoro::Task<> markDeleted(QString userId) override;
    QCoro::Task<> evictPicture(QString userId) override;
    bool knownDeleted(const QString& userId) override;
    std::optional<QString> knownHandle(const QString& userId) override;
    std::optional<QByteArray> heldPicture(const QString& userId) override;

private:
    media::FaceDirectory& directory_;
    media::AvatarCache& cache_;
};

// The friends table's rows.
class DatabaseFriendTally final : public FriendTally {
public:
    explicit DatabaseFriendTally(storage::AppDatabase& db) : db_(db) {}
    // Runs the query on every call and remembers no count.
    QCoro::Task<int64_t> friendCount() override;

private:
    storage::AppDatabase& db_;
};

// Hands back UserApi's own task, so its ProfileDoor or its exception arrives unchanged.
class ServiceProfileLookup final : public ProfileLookup {
public:
    explicit ServiceProfileLookup(UserApi& users) : users_(users) {}
    QCoro::Task<ProfileDoor> getProfile(QString userId) override { return users_.getProfile(userId); }

private:
    UserApi& users_;
};

}  // namespace kavru::account
