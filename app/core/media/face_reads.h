#pragma once

// What the avatars and live names of the views read of the face directory
// and the avatar cache (both implement these; tests set their own).

#include "base/stream/subscription.h"
#include "core/model/face_kind.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kavru::media {

class FaceReads {
public:
    virtual ~FaceReads() = default;

    virtual bool knownDeleted(const QString& userId) = 0;
    virtual std::optional<QString> knownName(const QString& userId) = 0;
    // The username the user is known by, when the directory holds one.
    virtual std::optional<QString> knownHandle(const QString& /*userId*/) { return std::nullopt; }
    virtual std::optional<QString> knownStamp(FaceKind kind, const QString& ownerId) = 0;

    // Each delivers the value held (when one is held), then every change.
    virtual Subscription watchName(const QString& userId, std::function<void(QString)> onName) = 0;
    virtual Subscription watchStamp(FaceKind kind, const QString& ownerId,
                                    std::function<void(std::optional<QString>)> onStamp) = 0;
    virtual Subscription watchDeleted(const QString& userId, std::function<void(bool)> onDeleted) = 0;

    // Reads the stored user row once (feeds watchDeleted).
    virtual QCoro::Task<bool> isDeleted(QString userId) = 0;
};

class AvatarReads {
public:
    virtual ~AvatarReads() = default;

    virtual std::optional<QByteArray> peekBytes(FaceKind kind, const QString& ownerId,
                                                const std::optional<QString>& stamp) const = 0;
    virtual QCoro::Task<std::optional<QByteArray>> bytesFor(FaceKind kind, QString ownerId,
                                                            std::optional<QString> stamp) = 0;
};

}  // namespace kavru::media
