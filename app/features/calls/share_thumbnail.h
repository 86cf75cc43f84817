#pragma once

// One screen's picture in the share box, decoded from the bytes the box
// holds at a width of 640 at most and fitted inside the item.

#include "features/calls/share_box_screen.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

namespace kavru::calls {

class ShareThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(kavru::calls::ShareBoxFacade* box READ box WRITE setBox NOTIFY sourceChanged)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY sourceChanged)
    // Whether a picture was decoded.
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit ShareThumbnail(QQuickItem* parent = nullptr);

    ShareBoxFacade* box() const { return box_; }
    void setBox(ShareBoxFacade* box);
    QString sourceId() const { return sourceId_; }
    void setSourceId(const QString& sourceId);
    bool shown() const { return !image_.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void shownChanged();

private:
    void reload();

    QPointer<ShareBoxFacade> box_;
    QString sourceId_;
    QByteArray bytes_;
    QImage image_;
    QMetaObject::Connection states_;
};

}  // namespace kavru::calls
