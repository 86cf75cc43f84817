#pragma once

// The live parts of avatars and names, as QML objects:
// - FaceSource: the picture bytes of a user, group or server, following the
//   directory's stamps and loading through the avatar cache; only the
//   answer of the latest load is applied. For users it also watches the
//   deletion mark.
// - UserNameSource: a user's name as the directory knows it, else the
//   caller's fallback; "Deleted account" while the user is deleted.

#include "base/async/lifetime.h"
#include "base/stream/subscription.h"
#include "shared/design/design_services.h"

#include <QByteArray>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include <cstdint>

namespace kavru {

// Follows one user's deletion mark (without reading the stored row unless
// asked).
class DeletedUserWatch {
public:
    explicit DeletedUserWatch(std::function<void(bool)> onChange) : onChange_(std::move(onChange)) {}

    void watch(media::FaceReads* directory, const QString& userId, bool readsRow = true);
    void dispose() { subscription_.cancel(); }
    bool deleted() const { return deleted_; }
    const QString& userId() const { return userId_; }

private:
    std::function<void(bool)> onChange_;
    Subscription subscription_;
    QString userId_;
    bool deleted_ = false;
    Lifetime lifetime_;
};

class FaceSource : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString ownerId READ ownerId WRITE setOwnerId NOTIFY ownerIdChanged)
    // "user", "group" or "server".
    Q_PROPERTY(QString kind READ kindName WRITE setKindName NOTIFY ownerIdChanged)
    Q_PROPERTY(QByteArray bytes READ bytes NOTIFY bytesChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY bytesChanged)
    Q_PROPERTY(bool deleted READ deleted NOTIFY deletedChanged)
    Q_PROPERTY(int generation READ generation NOTIFY bytesChanged)

public:
    explicit FaceSource(QObject* parent = nullptr);
    ~FaceSource() override;
    // Made in QML: takes its services from its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    void setServices(media::FaceReads* directory, media::AvatarReads* cache);
    DesignServices* services() const { return services_; }
    void useServices(DesignServices* services);

    QString ownerId() const { return ownerId_; }
    void setOwnerId(const QString& id);
    QString kindName() const;
    void setKindName(const QString& kind);
    QByteArray bytes() const { return bytes_; }
    bool hasPicture() const { return !bytes_.isEmpty(); }
    bool deleted() const { return watch_.deleted(); }
    int generation() const { return static_cast<int>(generation_); }

signals:
    void ownerIdChanged();
    void bytesChanged();
    void deletedChanged();

private:
    void subscribe();
    void onStamp(const std::optional<QString>& stamp);
    void apply(std::optional<QByteArray> bytes);
    media::FaceReads* directory() const { return directory_; }
    media::AvatarReads* cache() const { return cache_; }

    QString ownerId_;
    FaceKind kind_ = FaceKind::user;
    QByteArray bytes_;
    uint64_t generation_ = 0;
    DesignServices* services_ = nullptr;
    media::FaceReads* directory_ = nullptr;
    media::AvatarReads* cache_ = nullptr;
    Subscription stamps_;
    DeletedUserWatch watch_;
    Lifetime lifetime_;
};

class UserNameSource : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY nameChanged)
    Q_PROPERTY(QString fallbackName READ fallbackName WRITE setFallbackName NOTIFY nameChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY nameChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(bool deleted READ deleted NOTIFY nameChanged)

public:
    explicit UserNameSource(QObject* parent = nullptr);
    // Made in QML: takes its services from its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    void setDirectory(media::FaceReads* directory);
    DesignServices* services() const { return services_; }
    void useServices(DesignServices* services);

    QString userId() const { return userId_; }
    void setUserId(const QString& id);
    QString fallbackName() const { return fallback_; }
    void setFallbackName(const QString& name);
    QString language() const { return language_; }
    void setLanguage(const QString& language);
    // The name to show: "Deleted account" while deleted.
    QString name() const;
    bool deleted() const { return watch_.deleted(); }

signals:
    void nameChanged();

private:
    QString resolve(const std::optional<QString>& known) const;
    void subscribe();
    media::FaceReads* directory() const { return directory_; }

    QString userId_;
    QString fallback_;
    QString language_ = QStringLiteral("en");
    QString resolved_;
    std::optional<QString> lastKnown_;
    DesignServices* services_ = nullptr;
    media::FaceReads* directory_ = nullptr;
    Subscription names_;
    DeletedUserWatch watch_;
};

// The directory's known deletion mark for a user, without reading; false
// without a directory.
bool isKnownDeletedUser(media::FaceReads* directory, const QString& userId);

// "Deleted account" | "Silinmiş hesap".
QString deletedAccountName(const QString& language);

}  // namespace kavru
