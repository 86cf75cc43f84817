#pragma once

// Pictures of users, groups and servers: the last picture of each in a file
// under the avatar folder, the stamp it holds in `avatar_cache`, a request
// to the service only when the stamp differs, and the 200 most recently
// used pictures in memory (an unchanged stamp answers the same bytes
// object, so views do not decode again).

#include "base/async/lifetime.h"
#include "core/media/face_reads.h"
#include "core/network/conversation_api.h"
#include "core/model/face_kind.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::media {

inline constexpr std::size_t kAvatarMemoryEntries = 200;
inline constexpr int kAvatarSide = 512;
inline constexpr int64_t kAvatarMaxBytes = 204800;

// One plain path segment: "^[A-Za-z0-9_-]{1,64}$".
bool isAvatarCacheId(const QString& id);
// root / wire name / id; throws std::invalid_argument for any other id.
QString avatarCacheFile(const QString& root, FaceKind kind, const QString& id);

// What the cache asks of the service.
class AvatarPictures {
public:
    virtual ~AvatarPictures() = default;
    virtual QCoro::Task<AvatarFetch> fetchPicture(FaceKind kind, QString id, std::optional<QString> knownHash) = 0;
};

class ApiAvatarPictures : public AvatarPictures {
public:
    explicit ApiAvatarPictures(std::shared_ptr<ApiClient> client) : api_(std::move(client)) {}
    QCoro::Task<AvatarFetch> fetchPicture(FaceKind kind, QString id, std::optional<QString> knownHash) override {
        co_return co_await api_.fetchPicture(kind, id, knownHash);
    }

private:
    AvatarApi api_;
};

class AvatarCache final : public AvatarReads {
public:
    AvatarCache(storage::AppDatabase& db, AvatarPictures& pictures, QString root);

    QCoro::Task<std::optional<QByteArray>> bytesFor(FaceKind kind, QString id, std::optional<QString> stamp) override;
    std::optional<QByteArray> peekBytes(FaceKind kind, const QString& id,
                                        const std::optional<QString>& stamp) const override;
    QCoro::Task<void> prune(FaceKind kind, QSet<QString> keep);
    QCoro::Task<void> evict(QString userId);
    const QString& root() const { return root_; }

private:
    struct Entry {
        QString key;
        QString stamp;
        QByteArray bytes;
    };
    QByteArray remember(const QString& key, const QString& stamp, const QByteArray& bytes);
    QCoro::Task<void> evictKey(FaceKind kind, QString id);
    std::optional<QByteArray> readStored(FaceKind kind, const QString& id);

    storage::AppDatabase& db_;
    AvatarPictures& pictures_;
    QString root_;
    std::vector<Entry> memory_;  // least recently remembered first
    Lifetime lifetime_;
};

struct AvatarCrop {
    int left = 0;
    int top = 0;
    int side = 0;
    bool operator==(const AvatarCrop&) const = default;
    QString toString() const;
};

// The JPEG uploaded as a new picture: the square cut out, at most 512 a
// side, quality 85/75/65/50/35 until at most 204,800 bytes.
std::optional<QByteArray> encodeAvatarJpeg(AvatarCrop crop, int height, std::span<const uint8_t> rgba, int width);

}  // namespace kavru::media
