#pragma once

// A picture drawn into a rounded rectangle or a circle, cropped to fill.
// It clips with a painter path, so the rounding is the same on every scene
// graph backend (the software renderer included).
//
// Picture bytes (an avatar) are decoded on a worker thread no larger than
// the item in device pixels, once for every view that shows the same
// picture at the same size (AvatarPictures); `valid` turns true when the
// decoded picture is there.

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSize>

namespace kavru {

class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY bytesChanged)
    // Corner radius; a negative radius draws a circle.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // How many times its size the item is ever drawn at (a zoom by a
    // transform): the picture is decoded that much sharper.
    Q_PROPERTY(qreal detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY decodedChanged)
    // The size the picture was decoded at (device pixels).
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY decodedChanged)

public:
    explicit RoundedImage(QQuickItem* parent = nullptr);

    QByteArray bytes() const { return bytes_; }
    void setBytes(const QByteArray& bytes);
    // A local resource (":/..." or "qrc:/...") read instead of bytes.
    QString source() const { return source_; }
    void setSource(const QString& source);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    qreal detail() const { return detail_; }
    void setDetail(qreal detail);
    bool valid() const { return !image_.isNull(); }
    QSize decodedSize() const { return image_.size(); }

    void paint(QPainter* painter) override;

signals:
    void bytesChanged();
    void radiusChanged();
    void detailChanged();
    void decodedChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void decode();
    void show(const QImage& image);

    QByteArray bytes_;
    QString source_;
    QImage image_;
    qreal radius_ = -1;
    qreal detail_ = 1;
    // What the shown picture, or the one being decoded, was asked for.
    QSize wantedBounds_;
    bool wanted_ = false;
    int generation_ = 0;
};

}  // namespace kavru
