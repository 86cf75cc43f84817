#pragma once

// Watches the window of an open popover or menu: presses outside its panel
// (telling whether one landed on the anchor) and changes of the window's
// size. A press outside goes on to what lies under it unless `swallow` is
// set (menus keep it).

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace kavru {

class OverlayWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* panel READ panel WRITE setPanel NOTIFY changed)
    Q_PROPERTY(QQuickItem* anchor READ anchor WRITE setAnchor NOTIFY changed)
    // A second panel that counts as inside (an open submenu).
    Q_PROPERTY(QQuickItem* otherPanel READ otherPanel WRITE setOtherPanel NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool swallow READ swallow WRITE setSwallow NOTIFY changed)

public:
    explicit OverlayWatch(QObject* parent = nullptr);
    ~OverlayWatch() override;

    QQuickItem* panel() const { return panel_; }
    void setPanel(QQuickItem* panel);
    QQuickItem* otherPanel() const { return otherPanel_; }
    void setOtherPanel(QQuickItem* panel) {
        otherPanel_ = panel;
        emit changed();
    }
    QQuickItem* anchor() const { return anchor_; }
    void setAnchor(QQuickItem* anchor);
    bool active() const { return active_; }
    void setActive(bool active);
    bool swallow() const { return swallow_; }
    void setSwallow(bool swallow) {
        swallow_ = swallow;
        emit changed();
    }

signals:
    void changed();
    void pressedOutside(bool onAnchor);
    void windowResized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void detach();
    static bool contains(QQuickItem* item, QPointF scenePos);

    QPointer<QQuickItem> panel_;
    QPointer<QQuickItem> anchor_;
    QPointer<QQuickItem> otherPanel_;
    QPointer<QQuickWindow> window_;
    bool active_ = false;
    bool swallow_ = false;
    QSize size_;
};

}  // namespace kavru
