#pragma once

// The preview page as QML sees it: the current item (title, kind, caption,
// over-cap line), the filmstrip's thumbnails, sending and discarding. The
// page is a route of its own; `MediaPreviews::present` pushes it and
// completes with what may be sent, or with nothing when the page is left
// any other way.

#include "features/media_views/media_preview.h"

#include "base/async/completer.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::shell {
class Router;
class RouteScreens;
}  // namespace kavru::shell

namespace kavru::media_views {

using PreviewOutcome = std::optional<std::vector<OutgoingAttachment>>;

class MediaPreviewFacade;

// The filmstrip: one row per item, in order.
class PreviewThumbs final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IndexRole = Qt::UserRole + 1, NameRole, KindRole, OverCapRole, LabelRole, CurrentRole };
    explicit PreviewThumbs(MediaPreviewFacade& facade);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void refresh();

private:
    MediaPreviewFacade& facade_;
};

class MediaPreviewFacade final : public QObject {
    Q_OBJECT
    // The view language ("en", "tr"): the worded lines follow it.
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(bool community READ community CONSTANT)
    Q_PROPERTY(bool hasSendable READ hasSendable CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    // "image", "video" or "file".
    Q_PROPERTY(QString currentKind READ currentKind NOTIFY currentChanged)
    Q_PROPERTY(bool currentOverCap READ currentOverCap NOTIFY currentChanged)
    Q_PROPERTY(QString overCapLine READ overCapLine NOTIFY textsChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY currentChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY currentChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)
    Q_PROPERTY(QAbstractListModel* thumbs READ thumbs CONSTANT)

public:
    // `close` takes the page away once the outcome is known.
    MediaPreviewFacade(PreviewItems items, bool community, std::function<void()> close, QObject* parent = nullptr);
    ~MediaPreviewFacade() override;

    QString language() const { return language_; }
    void setLanguage(const QString& language);
    int count() const { return items_.count(); }
    bool community() const { return community_; }
    bool hasSendable() const { return items_.hasSendable(); }
    int currentIndex() const { return items_.current(); }
    QString title() const;
    QString currentKind() const;
    bool currentOverCap() const;
    QString overCapLine() const;
    QString sizeText() const;
    QString caption() const;
    bool finished() const { return completer_.isCompleted(); }
    QAbstractListModel* thumbs() { return &thumbs_; }
    const PreviewItems& items() const { return items_; }
    QString thumbLabelOf(int index) const;

    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void setCaption(const QString& caption);
    // Whether the page's key handler takes this key press as "send".
    Q_INVOKABLE bool keySends(int key, int modifiers, bool composing) const;
    // Hands back what may be sent and closes the page; nothing happens
    // while no item may be sent.
    Q_INVOKABLE void send();
    // Closes the page with no result.
    Q_INVOKABLE void discard();

    // The page left the stack by other means: completes with nothing.
    void dismissed();
    // Completes once: with the list on send, with nothing otherwise.
    QCoro::Task<PreviewOutcome> outcome();

signals:
    void languageChanged();
    void currentChanged();
    void textsChanged();
    void finishedChanged();

private:
    void finish(PreviewOutcome outcome);

    PreviewItems items_;
    bool community_;
    std::function<void()> close_;
    QString language_ = QStringLiteral("en");
    Completer<PreviewOutcome> completer_;
    PreviewThumbs thumbs_;
};

// Opens the preview as a full page over the window and completes with what
// may be sent, or with nothing (closed, or popped from outside). Callers
// give at least one file; an empty list completes with nothing at once.
class MediaPreviews {
public:
    explicit MediaPreviews(shell::Router& router) : router_(router) {}
    virtual ~MediaPreviews() = default;
    virtual QCoro::Task<PreviewOutcome> present(QString caption, std::vector<media::PickedFile> files,
                                                bool community = false);

private:
    shell::Router& router_;
};

// The location of the preview route, and what it must be pushed with.
inline constexpr char kMediaPreviewLocation[] = "/media/preview";
struct PreviewRequest {
    std::shared_ptr<MediaPreviewFacade> facade;
};

}  // namespace kavru::media_views
