#pragma once

// Who a stored attachment file belongs to, and where it lies.

#include <QString>

#include <optional>
#include <utility>

namespace kavru::media {

inline const QString kSurfaceDm = QStringLiteral("dm");
inline const QString kSurfaceCom = QStringLiteral("com");

// "dm" for end-to-end encrypted conversations (direct, group, secret
// channel), "com" for server text channels (conversationId is then the
// channel id and every message of the channel shares one folder).
struct MediaOwner {
    QString surface;
    QString conversationId;
    QString messageId;

    bool operator==(const MediaOwner&) const = default;
    // "MediaOwner(dm, c1, m1)".
    QString toString() const;
};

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

size_t qHash(const MediaOwner& owner, size_t seed = 0);

}  // namespace kavru::media
