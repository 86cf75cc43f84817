#include "core/storage/storage_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace kavru::storage {

QString sharedStorageRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString avatarCacheRoot() {
    return QDir(sharedStorageRoot()).filePath(QStringLiteral("avatars"));
}

QStringList mediaStoreFolders() {
    const QDir support(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    return {support.filePath(QStringLiteral("media")), support.filePath(QStringLiteral("staging")),
            support.filePath(QStringLiteral("open"))};
}

std::optional<QString> pickupBoxFolder() {
    return std::nullopt;
}

QStringList upgradeWipeFolders() {
    QStringList folders;
    if (auto pickup = pickupBoxFolder()) folders << *pickup;
    folders << avatarCacheRoot();
    folders << mediaStoreFolders();
    return folders;
}

}  // namespace kavru::storage
