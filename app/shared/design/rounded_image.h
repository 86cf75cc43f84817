#pragma once

// A picture drawn into a rounded rectangle or a circle, cropped to fill.
// It clips with a painter path, so the rounding is the same on every scene
// graph backend (the software renderer included).

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>

namespace kavru {

class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY bytesChanged)
    // Corner radius; a negative radius draws a circle.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY bytesChanged)

public:
    explicit RoundedImage(QQuickItem* parent = nullptr);

    QByteArray bytes() const { return bytes_; }
    void setBytes(const QByteArray& bytes);
    // A local resource (":/..." or "qrc:/...") read instead of bytes.
    QString source() const { return source_; }
    void setSource(const QString& source);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    bool valid() const { return !image_.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void bytesChanged();
    void radiusChanged();

private:
    QByteArray bytes_;
    QString source_;
    QImage image_;
    qreal radius_ = -1;
};

}  // namespace kavru
