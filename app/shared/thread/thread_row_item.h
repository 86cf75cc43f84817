#pragma once

#include "shared/thread/thread_row.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>

namespace kavru::thread {

// One row of a thread as a delegate reads it: the same fields as
// `ThreadRow::toVariant`, read by property. The script engine wraps the
// object once and reads a field only when a binding asks for it, where a
// map became a script object of some forty keys (and its nested maps and
// lists) each time a delegate was reused, and fed the collector while
// scrolling.
class ThreadRowItem final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString conversationId READ conversationId CONSTANT)
    Q_PROPERTY(QString senderId READ senderId CONSTANT)
    Q_PROPERTY(bool mine READ mine CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    Q_PROPERTY(qlonglong msgType READ msgType CONSTANT)
    Q_PROPERTY(bool system READ system CONSTANT)
    Q_PROPERTY(bool unreadable READ unreadable CONSTANT)
    Q_PROPERTY(bool forwarded READ forwarded CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(bool edited READ edited CONSTANT)
    // Absent (undefined) unless edited.
    Q_PROPERTY(QVariant editedAt READ editedAt CONSTANT)
    Q_PROPERTY(qlonglong status READ status CONSTANT)
    Q_PROPERTY(bool failed READ failed CONSTANT)
    Q_PROPERTY(bool deleted READ deleted CONSTANT)
    Q_PROPERTY(QString deletedBy READ deletedBy CONSTANT)
    // A map, or undefined.
    Q_PROPERTY(QVariant reply READ reply CONSTANT)
    // A list of {emoji, count, mine}.
    Q_PROPERTY(QVariantList reactions READ reactions CONSTANT)
    // A map, or undefined; `descriptor` the attachment itself for the media views.
    Q_PROPERTY(QVariant attachment READ attachment CONSTANT)
    Q_PROPERTY(QVariant descriptor READ descriptor CONSTANT)
    Q_PROPERTY(bool uploading READ uploading CONSTANT)
    Q_PROPERTY(QString senderLabel READ senderLabel CONSTANT)
    Q_PROPERTY(QString faceName READ faceName CONSTANT)
    Q_PROPERTY(bool showSender READ showSender CONSTANT)
    Q_PROPERTY(bool labelsLoading READ labelsLoading CONSTANT)
    Q_PROPERTY(bool senderOpens READ senderOpens CONSTANT)
    Q_PROPERTY(bool hasGutter READ hasGutter CONSTANT)
    Q_PROPERTY(bool startsRun READ startsRun CONSTANT)
    Q_PROPERTY(bool endsRun READ endsRun CONSTANT)
    Q_PROPERTY(bool crossesDay READ crossesDay CONSTANT)
    Q_PROPERTY(bool highlighted READ highlighted CONSTANT)
    Q_PROPERTY(bool retryable READ retryable CONSTANT)
    Q_PROPERTY(QString failureNote READ failureNote CONSTANT)
    Q_PROPERTY(bool cancellable READ cancellable CONSTANT)
    Q_PROPERTY(int uploadsAhead READ uploadsAhead CONSTANT)
    Q_PROPERTY(QVariantList mentions READ mentions CONSTANT)

public:
    ThreadRowItem(ThreadRow row, QString ownUserId, QObject* parent = nullptr);

    const ThreadRow& row() const { return row_; }

    QString id() const { return row_.id; }
    QString conversationId() const { return row_.conversationId; }
    QString senderId() const { return row_.senderId; }
    bool mine() const { return row_.mine; }
    QString content() const { return row_.content; }
    qlonglong msgType() const { return static_cast<qlonglong>(row_.msgType); }
    bool system() const { return row_.isSystem(); }
    bool unreadable() const { return row_.unreadable; }
    bool forwarded() const { return row_.forwarded; }
    QDateTime createdAt() const { return row_.createdAt; }
    bool edited() const { return row_.editedAt.has_value(); }
    QVariant editedAt() const { return row_.editedAt ? QVariant(*row_.editedAt) : QVariant(); }
    qlonglong status() const { return static_cast<qlonglong>(row_.status); }
    bool failed() const { return row_.failed(); }
    bool deleted() const { return row_.deletedBy.has_value(); }
    QString deletedBy() const;
    QVariant reply() const { return row_.reply ? QVariant(row_.reply->toVariant()) : QVariant(); }
    QVariantList reactions() const { return row_.reactionList(ownUserId_); }
    QVariant attachment() const { return row_.attachment ? QVariant(row_.attachment->toVariant()) : QVariant(); }
    QVariant descriptor() const { return row_.attachment ? QVariant::fromValue(*row_.attachment) : QVariant(); }
    bool uploading() const { return row_.uploading(); }
    QString senderLabel() const { return row_.senderLabel.value_or(QString()); }
    QString faceName() const { return row_.faceName; }
    bool showSender() const { return row_.showSender; }
    bool labelsLoading() const { return row_.labelsLoading; }
    bool senderOpens() const { return row_.senderOpens; }
    bool hasGutter() const { return row_.hasGutter(); }
    bool startsRun() const { return row_.startsRun; }
    bool endsRun() const { return row_.endsRun; }
    bool crossesDay() const { return row_.crossesDay; }
    bool highlighted() const { return row_.highlighted; }
    bool retryable() const { return row_.retryable; }
    QString failureNote() const { return row_.failureNote.value_or(QString()); }
    bool cancellable() const { return row_.cancellable; }
    int uploadsAhead() const { return row_.uploadsAhead; }
    QVariantList mentions() const;

private:
    ThreadRow row_;
    QString ownUserId_;
};

// A new row object for a delegate, owned by the script engine (which
// deletes it once no delegate holds it). Each read gets its own object: one
// kept and handed out again could already be queued for deletion by the
// collector. Only for values handed to QML: an object the engine never
// sees is never deleted.
ThreadRowItem* rowItemForQml(const ThreadRow& row, const QString& ownUserId);

}  // namespace kavru::thread
