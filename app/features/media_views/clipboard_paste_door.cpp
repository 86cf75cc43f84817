#include "features/media_views/clipboard_paste_door.h"

#include "base/async/spawn.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

namespace kavru::media_views {

namespace {

bool isA(const QObject* object, const char* className) {
    return object && object->inherits(className);
}

// The item Qt Quick Controls places popups in: a child of the window's
// content item.
const QQuickItem* overlayOf(const QQuickWindow& window) {
    const QQuickItem* content = window.contentItem();
    if (!content) return nullptr;
    for (const QQuickItem* child : content->childItems())
        if (isA(child, "QQuickOverlay")) return child;
    return nullptr;
}

}  // namespace

bool coveredBySurface(const QQuickItem& item) {
    const QQuickWindow* window = item.window();
    if (!window) return false;
    // The door's own surface may itself be a popup: only others count.
    const auto within = [&item](const QQuickItem* popupItem) {
        for (const QQuickItem* up = &item; up; up = up->parentItem())
            if (up == popupItem) return true;
        return false;
    };
    for (const QQuickItem* up = window->activeFocusItem(); up; up = up->parentItem())
        if (isA(up, "QQuickPopupItem") && !within(up)) return true;
    const QQuickItem* overlay = overlayOf(*window);
    if (!overlay || !overlay->isVisible()) return false;
    const QList<QQuickItem*> layers = overlay->childItems();
    for (int i = 0; i < layers.size(); ++i) {
        const QQuickItem* layer = layers[i];
        if (!layer->isVisible() || isA(layer, "QQuickPopupItem")) continue;
        // A scrim: it dims everything under the popup that follows it,
        // unless that popup is the door's own.
        const QQuickItem* next = i + 1 < layers.size() ? layers[i + 1] : nullptr;
        if (!(next && isA(next, "QQuickPopupItem") && within(next))) return true;
    }
    return false;
}

ClipboardPasteDoor::ClipboardPasteDoor(QQuickItem* parent) : QQuickItem(parent) {
    qRegisterMetaType<media::PickedFile>();
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

ClipboardPasteDoor::~ClipboardPasteDoor() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void ClipboardPasteDoor::setImages(ClipboardImages* images) {
    if (images_ == images) return;
    images_ = images;
    emit imagesChanged();
    emit activeChanged();
}

bool ClipboardPasteDoor::active() const {
    return images_ && window() && isVisible() && isEnabled() && !coveredBySurface(*this);
}

void ClipboardPasteDoor::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged || change == ItemEnabledHasChanged)
        emit activeChanged();
}

bool ClipboardPasteDoor::eventFilter(QObject* watched, QEvent* event) {
    // Each press reaches the window first, then the items it is delivered
    // to: the window's copy is the one counted.
    if (event->type() != QEvent::KeyPress || !window() || watched != window()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_V || !(key->modifiers() & Qt::ControlModifier)) return false;
    if (!active()) return false;
    spawn(paste(), "clipboard paste");
    return false;
}

QCoro::Task<void> ClipboardPasteDoor::paste() {
    const LifetimeGuard guard = lifetime_.guard();
    QPointer<ClipboardImages> images = images_;
    if (!images) co_return;
    auto reading = images->read();
    std::optional<media::PickedFile> file;
    try {
        file = co_await guarded(guard, std::move(reading));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return;
    }
    if (!file || file->bytes.empty() || !active()) co_return;
    emit imagePasted(QVariant::fromValue(*file));
}

}  // namespace kavru::media_views
