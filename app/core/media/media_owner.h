#pragma once

// Where a stored attachment file lies.

#include "core/model/media_owner.h"

#include <QString>

#include <optional>
#include <utility>

namespace kavru::media {

inline const QString kSurfaceDm = QStringLiteral("dm");
inline const QString kSurfaceCom = QStringLiteral("com");

struct StorageKey {
    QString surface;
    QString uuid;
};

// "{dm|com}/{lower-case uuid}", or none.
std::optional<StorageKey> parseStorageKey(const QString& key);

// 32 lower-case hex digits: the first 16 bytes of SHA-256 over the
// length-prefixed surface, conversation id and (for "dm") message id.
QString ownerFolderOf(const MediaOwner& owner);

// "{surface}/{owner folder}/{uuid}" when the key parses and its surface is
// the owner's; otherwise none.
std::optional<QString> placeOf(const QString& storageKey, const MediaOwner& owner);

}  // namespace kavru::media
