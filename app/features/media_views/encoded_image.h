#pragma once

// A picture of an item of the media preview (a picked file on disk, or
// pasted bytes held in memory), decoded at the size it is shown at in device pixels, never at
// the full size of a larger picture. `cover` crops to fill the item (the
// filmstrip's squares); otherwise the picture fits inside it.

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

#include "features/media_views/media_preview_screen.h"

namespace kavru::media_views {

// The size to decode a picture of natural size `natural` at, to show it in
// a box of `box` device pixels: fitted inside, or filling it when `cover`;
// never larger than the picture itself. Empty for an empty picture or box.
QSize decodeSizeFor(QSize natural, QSize box, bool cover);

class EncodedImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(kavru::media_views::MediaPreviewFacade* preview READ preview WRITE setPreview NOTIFY sourceChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY sourceChanged)
    Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY sourceChanged)
    // The bytes could not be decoded as a picture.
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    // The size the picture was decoded at (device pixels).
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY decodedChanged)

public:
    explicit EncodedImage(QQuickItem* parent = nullptr);

    MediaPreviewFacade* preview() const { return preview_; }
    void setPreview(MediaPreviewFacade* preview);
    int index() const { return index_; }
    void setIndex(int index);
    bool cover() const { return cover_; }
    void setCover(bool cover);
    bool failed() const { return failed_; }
    QSize decodedSize() const { return image_.size(); }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void failedChanged();
    void decodedChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void decode();

    QPointer<MediaPreviewFacade> preview_;
    int index_ = -1;
    bool cover_ = false;
    bool failed_ = false;
    QImage image_;
    QSize decodedFor_;
};

}  // namespace kavru::media_views
