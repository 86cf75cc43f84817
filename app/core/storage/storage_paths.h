#pragma once

// Folders the database and its upgrade wipe use, and the stand-ins for
// what storage needs of the media and notification layers until those
// layers provide their own (same shapes).

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavru::storage {

// The application's data folder: "mavrel.db" and the avatar folder live here.
QString sharedStorageRoot();
// `sharedStorageRoot` joined with "avatars"; creates nothing.
QString avatarCacheRoot();
// The media store's folders: "media", then "staging" and "open" beside it;
// creates nothing.
QStringList mediaStoreFolders();
// The pickup box has no folder on this desktop system.
std::optional<QString> pickupBoxFolder();
// The folders the upgrade wipe empties, in order.
QStringList upgradeWipeFolders();

// What the database asks of the media layer for its folder: keep it out of
// back-ups (the host's "excludeFromBackup" in the program). Failures are
// the caller's to ignore.
class BackupExclusion {
public:
    virtual ~BackupExclusion() = default;
    virtual QCoro::Task<void> excludeFromBackup(QString path) = 0;
};

}  // namespace kavru::storage
