#pragma once

// What the avatars and live names use of the face directory and the avatar
// cache. Both are optional: without them the views show initials and the
// caller's names.

#include "base/stream/subscription.h"
#include "core/model/face_kind.h"

#include <QByteArray>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace kavru {

class FaceDirectory {
public:
    virtual ~FaceDirectory() = default;

    virtual bool knownDeleted(const QString& userId) const = 0;
    virtual std::optional<QString> knownName(const QString& userId) const = 0;
    // The username the user is known by, when the directory holds one.
    virtual std::optional<QString> knownHandle(const QString& /*userId*/) const { return std::nullopt; }
    virtual std::optional<QString> knownStamp(FaceKind kind, const QString& ownerId) const = 0;

    // Each delivers the value held (when one is held), then every change.
    virtual Subscription watchName(const QString& userId, std::function<void(const QString&)> onName) = 0;
    virtual Subscription watchStamp(FaceKind kind, const QString& ownerId,
                                    std::function<void(const std::optional<QString>&)> onStamp) = 0;
    virtual Subscription watchDeleted(const QString& userId, std::function<void(bool)> onDeleted) = 0;

    // Reads the stored user row once (feeds watchDeleted).
    virtual QCoro::Task<bool> isDeleted(const QString& userId) = 0;
};

class AvatarCache {
public:
    virtual ~AvatarCache() = default;

    virtual std::optional<QByteArray> peekBytes(FaceKind kind, const QString& ownerId,
                                                const std::optional<QString>& stamp) const = 0;
    virtual QCoro::Task<std::optional<QByteArray>> bytesFor(FaceKind kind, const QString& ownerId,
                                                            std::optional<QString> stamp) = 0;
};

}  // namespace kavru
