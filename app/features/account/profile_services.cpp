/*
 * Carries the profile ports' calls over to the network, the settings services, the face directory,
 * the avatar cache and the database, reshaping arguments where the two sides differ. The
 * coroutines keep their by-value arguments in their own frame while they await the lower task; the
 * two privacy setters hand back the service's task itself. Nothing is caught here, so a failure
 * below reaches whoever awaits.
 */
#include "features/account/profile_services.h"

#include "core/media/avatar_cache.h"
#include "core/media/face_directory.h"
#include "core/settings/other_prefs.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"

namespace kavru::account {

QCoro::Task<UserProfile> ServiceOwnAccount::updateProfile(std::optional<QString> displayName,
                                                          std::optional<QString> bio) {
    std::optional<std::optional<QString>> name;
    std::optional<std::optional<QString>> about;
    // The outer optional says whether a part is given, the inner one carries its value. Assigning
    // a none displayName directly would make an outer value holding none, so the test is needed.
    // "Ann" with no bio gives name = "Ann" and about = none; an empty text stays a set value.
    if (displayName) name = std::optional<QString>(*displayName);
    if (bio) about = std::optional<QString>(*bio);
    auto request = users_.updateProfile(name, about);
    co_return co_await std::move(request);
}

QCoro::Task<> ServiceOwnAccount::uploadAvatar(QByteArray jpeg) {
    auto request = avatars_.uploadAvatar(jpeg);
    co_await std::move(request);
}

// One after the other: the visibility is read only once the first load has completed, and not at
// all if that one throws.
QCoro::Task<> ServicePrivacySettings::load() {
    auto first = appearOffline_.load();
    co_await std::move(first);
    auto second = visibility_.load();
    co_await std::move(second);
}

bool ServicePrivacySettings::appearOffline() const {
    return appearOffline_.enabled();
}

AvatarVisibility ServicePrivacySettings::visibility() const {
    return visibility_.visibility();
}

QCoro::Task<> ServicePrivacySettings::setAppearOffline(bool enabled) {
    return appearOffline_.setEnabled(enabled);
}

QCoro::Task<> ServicePrivacySettings::setVisibility(AvatarVisibility visibility) {
    return visibility_.setVisibility(visibility);
}

QCoro::Task<> ServicePrivacySettings::adopt(std::optional<bool> appearOffline,
                                            std::optional<AvatarVisibility> visibility) {
    // Tests whether a value was reported, not whether it is true: adopt(false, none) stores false
    // and leaves the visibility untouched.
    if (appearOffline) {
        auto storing = appearOffline_.adopt(*appearOffline);
        co_await std::move(storing);
    }
    if (visibility) {
        auto storing = visibility_.adopt(*visibility);
        co_await std::move(storing);
    }
}

QCoro::Task<> DirectoryFaces::storeUser(QString userId, std::optional<QString> stamp,
                                        std::optional<QString> displayName, std::optional<QString> username) {
    auto storing = directory_.upsertStamped(FaceKind::user, std::move(userId), std::move(stamp), std::move(displayName),
                                            std::move(username));
    co_await std::move(storing);
}

QCoro::Task<> DirectoryFaces::storeUsers(std::map<QString, std::optional<QString>> stamps,
                                         std::map<QString, ProfileNames> names) {
    // Rebuilds the names in the directory's own type. The two maps are passed on side by side;
    // nothing here requires an id to stand in both.
    std::map<QString, media::FaceNamesIn> named;
    for (auto& [id, n] : names) named[id] = media::FaceNamesIn{n.displayName, n.username};
    auto storing = directory_.upsertManyStamped(FaceKind::user, std::move(stamps), std::move(named));
    co_await std::move(storing);
}

QCoro::Task<> DirectoryFaces::storeServerIcons(std::map<QString, std::optional<QString>> stamps) {
    auto storing = directory_.upsertManyStamped(FaceKind::server, std::move(stamps));
    co_await std::move(storing);
}

QCoro::Task<> DirectoryFaces::setOwnNames(QString userId, std::optional<QString> displayName,
                                          std::optional<QString> username) {
    auto storing = directory_.setOwnNames(std::move(userId), std::move(displayName), std::move(username));
    co_await std::move(storing);
}

QCoro::Task<> DirectoryFaces::markDeleted(QString userId) {
    auto marking = directory_.markDeleted(std::move(userId));
    co_await std::move(marking);
}

QCoro::Task<> DirectoryFaces::evictPicture(QString userId) {
    auto evicting = cache_.evict(std::move(userId));
    co_await std::move(evicting);
}

bool DirectoryFaces::knownDeleted(const QString& userId) {
    return directory_.knownDeleted(userId);
}

std::optional<QString> DirectoryFaces::knownHandle(const QString& userId) {
    return directory_.knownHandle(userId);
}

std::optional<QByteArray> DirectoryFaces::heldPicture(const QString& userId) {
    // The stamp comes from the directory at the time of the call, and the cache is asked for the
    // bytes under that stamp.
    return cache_.peekBytes(FaceKind::user, userId, directory_.knownStamp(FaceKind::user, userId));
}

QCoro::Task<int64_t> DatabaseFriendTally::friendCount() {
    auto counting = db_.run(storage::q::friendCount);
    co_return co_await std::move(counting);
}

}  // namespace kavru::account
