#pragma once

// What the own profile and other users' profiles need of other areas, as
// narrow faces: the own account at the service, the two privacy settings,
// the pictures and names the face directory keeps, and another user's
// profile. `profile_services.h` adapts the real services; tests use fakes.

#include "core/network/user_api.h"
#include "core/settings/avatar_visibility.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <map>
#include <optional>

namespace kavru::account {

// The signed-in account at the service.
class OwnAccount {
public:
    virtual ~OwnAccount() = default;
    virtual QCoro::Task<UserProfile> getMe() = 0;
    // A part given as none is left alone; the empty text clears it.
    virtual QCoro::Task<UserProfile> updateProfile(std::optional<QString> displayName, std::optional<QString> bio) = 0;
    virtual QCoro::Task<> uploadAvatar(QByteArray jpeg) = 0;
    virtual QCoro::Task<> deleteAvatar() = 0;
};

// The two settings the service also keeps. A change completes once the
// service accepted it (then it is stored) and throws when refused.
class PrivacySettings {
public:
    virtual ~PrivacySettings() = default;
    // Reads both stored values (once per process).
    virtual QCoro::Task<> load() = 0;
    virtual bool appearOffline() const = 0;
    virtual AvatarVisibility visibility() const = 0;
    virtual QCoro::Task<> setAppearOffline(bool enabled) = 0;
    virtual QCoro::Task<> setVisibility(AvatarVisibility visibility) = 0;
    // Takes the values the service reported, storing them without a request.
    virtual QCoro::Task<> adopt(std::optional<bool> appearOffline, std::optional<AvatarVisibility> visibility) = 0;
};

struct ProfileNames {
    std::optional<QString> displayName;
    std::optional<QString> username;
};

// The pictures and names the program keeps for users.
class ProfileFaces {
public:
    virtual ~ProfileFaces() = default;
    virtual QCoro::Task<> storeUser(QString userId, std::optional<QString> stamp,
                                    std::optional<QString> displayName = std::nullopt,
                                    std::optional<QString> username = std::nullopt) = 0;
    virtual QCoro::Task<> storeUsers(std::map<QString, std::optional<QString>> stamps,
                                     std::map<QString, ProfileNames> names) = 0;
    virtual QCoro::Task<> storeServerIcons(std::map<QString, std::optional<QString>> stamps) = 0;
    virtual QCoro::Task<> setOwnNames(QString userId, std::optional<QString> displayName,
                                      std::optional<QString> username) = 0;
    virtual QCoro::Task<> markDeleted(QString userId) = 0;
    // Forgets one user's picture (memory, disk, stamp).
    virtual QCoro::Task<> evictPicture(QString userId) = 0;
    // What is already known, without reading anything.
    virtual bool knownDeleted(const QString& userId) = 0;
    virtual std::optional<QString> knownHandle(const QString& userId) = 0;
    // The picture bytes held in memory for the stamp already known.
    virtual std::optional<QByteArray> heldPicture(const QString& userId) = 0;
};

// The friends table's size.
class FriendTally {
public:
    virtual ~FriendTally() = default;
    virtual QCoro::Task<int64_t> friendCount() = 0;
};

// Other users' profiles at the service.
class ProfileLookup {
public:
    virtual ~ProfileLookup() = default;
    virtual QCoro::Task<ProfileDoor> getProfile(QString userId) = 0;
};

}  // namespace kavru::account
