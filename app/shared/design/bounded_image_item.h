#pragma once

// A stored picture file drawn into its box, decoded on a worker thread no
// larger than the box in device pixels (never above 4096 a side), with its
// orientation applied; fitted inside the box, or covering it (`cover`),
// with optional rounded corners. Views of one file at the same size share
// one decoded copy. A file that is missing, too large or not a picture
// sets `failed`; a later change of file or size tries again.

#include <QImage>
#include <QQuickPaintedItem>
#include <QSize>
#include <QString>

namespace kavru {

class BoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY coverChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // The box in logical pixels the picture is decoded for (the viewer's
    // window); the item's own size when empty.
    Q_PROPERTY(QSizeF box READ box WRITE setBox NOTIFY boxChanged)
    // Decode on the calling thread (gallery shots); a worker otherwise.
    Q_PROPERTY(bool synchronous READ synchronous WRITE setSynchronous NOTIFY synchronousChanged)
    // Decoded and drawn.
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    // The file could not be decoded.
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    // The size the picture was decoded at (device pixels).
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY stateChanged)

public:
    explicit BoundedImage(QQuickItem* parent = nullptr);

    const QString& path() const { return path_; }
    void setPath(const QString& path);
    bool cover() const { return cover_; }
    void setCover(bool cover);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    QSizeF box() const { return box_; }
    void setBox(const QSizeF& box);
    bool synchronous() const { return synchronous_; }
    void setSynchronous(bool synchronous);
    bool ready() const { return !image_.isNull(); }
    bool failed() const { return failed_; }
    QSize decodedSize() const { return image_.size(); }

    void paint(QPainter* painter) override;

signals:
    void pathChanged();
    void coverChanged();
    void radiusChanged();
    void boxChanged();
    void synchronousChanged();
    void stateChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void load();
    void show(const QImage& image, bool failed);

    QString path_;
    bool cover_ = false;
    qreal radius_ = 0;
    QSizeF box_;
    bool synchronous_ = false;
    QImage image_;
    bool failed_ = false;
    QString wantedPath_;
    QSize wantedBounds_;
    bool wantedCover_ = false;
    int generation_ = 0;
};

}  // namespace kavru
