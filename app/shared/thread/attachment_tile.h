#pragma once

// The state behind one attachment bubble: the local copy, the thumbnail,
// the download's progress and failure, and everything the view derives from
// them. Made by the view (AttachmentBubble) over the thread's services; its
// state is rebuilt from the media store whenever the view is made again.

#include "base/async/lifetime.h"
#include "core/media/media_owner.h"
#include "shared/thread/attachment_rules.h"
#include "shared/thread/thread_row.h"
#include "shared/thread/thread_services.h"
#include "shared/thread/transfer_board.h"

#include <QCoroTask>

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>

#include <optional>

namespace kavru::thread {

class AttachmentTile : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // The row's "descriptor" (ThreadAttachment).
    Q_PROPERTY(QVariant descriptor READ descriptor WRITE setDescriptor NOTIFY inputsChanged)
    // The owner under which the media store files the copies.
    Q_PROPERTY(QString surface MEMBER surface_ WRITE setSurface NOTIFY inputsChanged)
    Q_PROPERTY(QString scopeId MEMBER scopeId_ WRITE setScopeId NOTIFY inputsChanged)
    Q_PROPERTY(QString messageId MEMBER messageId_ WRITE setMessageId NOTIFY inputsChanged)
    Q_PROPERTY(bool uploading MEMBER uploading_ NOTIFY changed)
    Q_PROPERTY(int uploadsAhead MEMBER uploadsAhead_ NOTIFY changed)
    Q_PROPERTY(bool retryable MEMBER retryable_ NOTIFY changed)
    Q_PROPERTY(bool cancellable MEMBER cancellable_ NOTIFY changed)
    Q_PROPERTY(QString language MEMBER language_ NOTIFY changed)

    Q_PROPERTY(bool isVideo READ isVideo NOTIFY inputsChanged)
    Q_PROPERTY(bool isFile READ isFile NOTIFY inputsChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY inputsChanged)
    Q_PROPERTY(QString blurhash READ blurhash NOTIFY inputsChanged)
    Q_PROPERTY(double tileWidth READ tileWidthValue NOTIFY inputsChanged)
    Q_PROPERTY(double aspect READ aspect NOTIFY inputsChanged)
    // The photo viewer's ratio: unclamped, 0 when a dimension is unknown.
    Q_PROPERTY(double viewerAspect READ viewerAspectValue NOTIFY inputsChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY inputsChanged)
    Q_PROPERTY(QString localFile READ localFile NOTIFY changed)
    Q_PROPERTY(QString thumbnailFile READ thumbnailFile NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool unreadable READ unreadable NOTIFY changed)
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)
    Q_PROPERTY(QString overlay READ overlay NOTIFY changed)
    Q_PROPERTY(QString fileControl READ fileControl NOTIFY changed)
    Q_PROPERTY(QString spokenLabel READ spokenLabelText NOTIFY changed)
    Q_PROPERTY(QString detailLine READ detailLine NOTIFY changed)
    Q_PROPERTY(QString queueText READ queueText NOTIFY changed)
    Q_PROPERTY(bool clickable READ clickable NOTIFY changed)

public:
    explicit AttachmentTile(QObject* parent = nullptr);
    ~AttachmentTile() override;

    // Made in QML: takes the thread's services from its engine
    // (engine_services.h).
    void classBegin() override;
    void componentComplete() override;

    ThreadServices* services() const { return services_; }
    void setServices(ThreadServices* services);
    QVariant descriptor() const;
    void setDescriptor(const QVariant& descriptor);
    void setSurface(const QString& v);
    void setScopeId(const QString& v);
    void setMessageId(const QString& v);

    bool isVideo() const { return attachment_ && attachment_->isVideo(); }
    bool isFile() const { return attachment_ && attachment_->isFile(); }
    QString fileName() const { return attachment_ ? attachment_->filename : QString(); }
    QString blurhash() const { return attachment_ ? attachment_->blurhash : QString(); }
    double aspect() const;
    double viewerAspectValue() const {
        return attachment_ ? viewerAspect(attachment_->width, attachment_->height).value_or(0) : 0;
    }
    double tileWidthValue() const { return tileWidth(aspect()); }
    QString durationText() const;
    QString localFile() const { return file_.value_or(QString()); }
    QString thumbnailFile() const { return thumbnail_.value_or(QString()); }
    bool downloading() const { return progress_.has_value(); }
    double progress() const { return progress_.value_or(-1); }
    bool unreadable() const { return failure_ == TileFailure::unreadable; }
    bool unavailable() const { return facts().unavailable(); }
    QString overlay() const { return overlayName(overlayOf(facts())); }
    QString fileControl() const { return fileControlName(fileControlOf(facts())); }
    QString spokenLabelText() const;
    QString detailLine() const;
    QString queueText() const;
    bool clickable() const { return clickOf(facts()) != TileClick::nothing; }

    TileFacts facts() const;

    // A click on the tile: "retry", "openFile", "openVideo", "openPhoto",
    // "download" (started here) or "" (nothing).
    Q_INVOKABLE QString click();
    // The picture of the local copy did not decode: show it as unreadable.
    Q_INVOKABLE void pictureFailed();
    // Makes a readable copy to hand to other programs and then calls
    // `then` with its path, or "" when there is none; not at all once the
    // tile is gone.
    Q_INVOKABLE void withOpenableFile(const QJSValue& then);
    Q_INVOKABLE void saveAs(const QString& path);
    Q_INVOKABLE void showInFolder(const QString& path);

signals:
    void inputsChanged();
    void changed();
    // A storage pause after a click.
    void toast(const QString& text, bool failure);

private:
    MediaOwner owner() const { return {surface_, scopeId_, messageId_}; }
    QString boardKey() const;
    bool ready() const { return complete_ && services_ && attachment_; }
    bool pastWindow() const;
    void start();
    void inputsMoved(const std::optional<ThreadAttachment>& before, const MediaOwner& ownerBefore);
    void follow();
    void lookUpFile();
    void startDownload(bool asked);
    void transferProgressed(const QString& key, double fraction);
    void transferFinished(const QString& key, TransferEnd end, std::optional<TileFailure> failure);
    QCoro::Task<void> fetchThumbnail();
    QCoro::Task<void> autoDownload();
    QCoro::Task<void> copyForOpening(QJSValue then);

    QPointer<ThreadServices> services_;
    std::optional<ThreadAttachment> attachment_;
    QString surface_;
    QString scopeId_;
    QString messageId_;
    bool uploading_ = false;
    int uploadsAhead_ = 0;
    bool retryable_ = false;
    bool cancellable_ = false;
    QString language_ = QStringLiteral("en");

    bool complete_ = false;
    bool started_ = false;
    std::optional<QString> file_;
    std::optional<QString> thumbnail_;
    std::optional<double> progress_;
    std::optional<TileFailure> failure_;
    bool asked_ = false;
    QMetaObject::Connection progressing_;
    QMetaObject::Connection finishing_;
    Lifetime lifetime_;
};

}  // namespace kavru::thread
