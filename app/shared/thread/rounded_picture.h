#pragma once

// A picture file of the device drawn into a box with rounded corners,
// decoded no larger than the box needs (its orientation applied) and
// cropped to cover it. A file that does not decode, or one too large to
// decode, reports `failed`.

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

namespace kavru::thread {

class RoundedPicture : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
public:
    explicit RoundedPicture(QQuickItem* parent = nullptr);

    const QString& path() const { return path_; }
    void setPath(const QString& path);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    bool failed() const { return failed_; }

    void paint(QPainter* painter) override;

signals:
    void pathChanged();
    void radiusChanged();
    void failedChanged();

private:
    void load();

    QString path_;
    qreal radius_ = 16;
    QImage image_;
    QSize loadedFor_;
    bool failed_ = false;
};

}  // namespace kavru::thread
