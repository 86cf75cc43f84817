#include "core/media/media_owner.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

namespace kavru::media {

std::optional<StorageKey> parseStorageKey(const QString& key) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QStringList pieces = key.split(u'/');
    if (pieces.size() != 2) return std::nullopt;
    if (pieces[0] != kSurfaceDm && pieces[0] != kSurfaceCom) return std::nullopt;
    if (!uuid.match(pieces[1]).hasMatch()) return std::nullopt;
    return StorageKey{pieces[0], pieces[1]};
}

QString ownerFolderOf(const MediaOwner& owner) {
    QString text;
    const auto add = [&text](const QString& part) { text += QString::number(part.size()) + u':' + part; };
    add(owner.surface);
    add(owner.conversationId);
    if (owner.surface != kSurfaceCom) add(owner.messageId);
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

std::optional<QString> placeOf(const QString& storageKey, const MediaOwner& owner) {
    const auto key = parseStorageKey(storageKey);
    if (!key || key->surface != owner.surface) return std::nullopt;
    return key->surface + u'/' + ownerFolderOf(owner) + u'/' + key->uuid;
}

}  // namespace kavru::media
