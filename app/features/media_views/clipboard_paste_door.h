#pragma once

// Ctrl+V with a picture on the clipboard hands that picture, as a file
// named "pasted.png", to the surface the door sits in. The door watches
// every key press of its window whatever holds the focus and never takes
// the key, so a focused text field still pastes its text. It is off while
// its page is hidden (covered by another page), while the door is
// disabled, and while a surface opened over the page (a dialog, a sheet, a
// menu) holds the window: Ctrl+V there belongs to that surface.

#include "core/media/media_platform.h"

#include "base/async/lifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

Q_DECLARE_METATYPE(kavru::media::PickedFile)

namespace kavru::media_views {

// Where pasted pictures come from: the media platform's clipboard image,
// handed to QML by the surface that places a door.
class ClipboardImages final : public QObject {
    Q_OBJECT
public:
    explicit ClipboardImages(media::MediaPlatform& platform, QObject* parent = nullptr)
        : QObject(parent), platform_(platform) {}
    QCoro::Task<std::optional<media::PickedFile>> read() { return platform_.clipboardImage(); }

private:
    media::MediaPlatform& platform_;
};

// Whether a surface opened over `item`'s page holds its window: a popup
// (dialog, sheet, menu) with the keyboard focus, or the scrim of a modal one.
bool coveredBySurface(const QQuickItem& item);

class ClipboardPasteDoor : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(kavru::media_views::ClipboardImages* images READ images WRITE setImages NOTIFY imagesChanged)
    // Whether a key press would start a read now.
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit ClipboardPasteDoor(QQuickItem* parent = nullptr);
    ~ClipboardPasteDoor() override;

    ClipboardImages* images() const { return images_; }
    void setImages(ClipboardImages* images);
    bool active() const;

signals:
    void imagesChanged();
    void activeChanged();
    // The pasted picture: a `media::PickedFile` named "pasted.png".
    void imagePasted(const QVariant& file);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QCoro::Task<void> paste();

    QPointer<ClipboardImages> images_;
    Lifetime lifetime_;
};

}  // namespace kavru::media_views
