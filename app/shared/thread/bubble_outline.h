#pragma once

// The outline of a thread bubble as path text: a box with its own radius at
// each corner, each corner a quarter arc, clockwise from the end of the
// top-left corner. Made here rather than in a binding: a row reused for
// another message changes the size and the corners one after the other,
// and a binding built the whole text anew (with a string for every number
// in it) on each of those changes, which fed the script heap's collector
// on every frame a thread scrolls.

#include <QObject>
#include <QString>

namespace kavru::thread {

// The path text of a box `width` × `height` with these corner radii.
QString bubbleOutlineText(qreal width, qreal height, qreal topLeft, qreal topRight, qreal bottomLeft,
                          qreal bottomRight);

class BubbleOutline : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(qreal height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(qreal topLeft READ topLeft WRITE setTopLeft NOTIFY changed)
    Q_PROPERTY(qreal topRight READ topRight WRITE setTopRight NOTIFY changed)
    Q_PROPERTY(qreal bottomLeft READ bottomLeft WRITE setBottomLeft NOTIFY changed)
    Q_PROPERTY(qreal bottomRight READ bottomRight WRITE setBottomRight NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
public:
    explicit BubbleOutline(QObject* parent = nullptr);

    qreal width() const { return width_; }
    void setWidth(qreal value) { set(width_, value); }
    qreal height() const { return height_; }
    void setHeight(qreal value) { set(height_, value); }
    qreal topLeft() const { return topLeft_; }
    void setTopLeft(qreal value) { set(topLeft_, value); }
    qreal topRight() const { return topRight_; }
    void setTopRight(qreal value) { set(topRight_, value); }
    qreal bottomLeft() const { return bottomLeft_; }
    void setBottomLeft(qreal value) { set(bottomLeft_, value); }
    qreal bottomRight() const { return bottomRight_; }
    void setBottomRight(qreal value) { set(bottomRight_, value); }
    const QString& path() const { return path_; }

signals:
    void changed();
    void pathChanged();

private:
    void set(qreal& field, qreal value);

    qreal width_ = 0;
    qreal height_ = 0;
    qreal topLeft_ = 14;
    qreal topRight_ = 14;
    qreal bottomLeft_ = 14;
    qreal bottomRight_ = 14;
    QString path_;
};

}  // namespace kavru::thread
