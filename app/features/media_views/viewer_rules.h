#pragma once

// The photo viewer's gestures as plain rules: how far it zooms, when a
// drag may dismiss it, when a released drag does, and how the bar and
// background fade while the photo is dragged away.

#include <QObject>
#include <QPointF>

namespace kavru::media_views {

inline constexpr double kMinZoom = 1.0;
inline constexpr double kMaxZoom = 8.0;
// A released drag dismisses past 120 logical pixels down or faster than
// 700 logical pixels per second down.
inline constexpr double kDismissDistance = 120.0;
inline constexpr double kDismissVelocity = 700.0;

double clampZoom(double scale);
// A drag may dismiss only with exactly one pointer, a touch, on a photo
// that is not zoomed in.
bool startsDismissDrag(int pointers, bool touch, double scale);
bool dismissesOnRelease(double offsetY, double velocityY);
// 1 − (length of the offset ÷ the window's shorter side), within 0..1.
double fadeFactor(QPointF offset, double shortSide);

// The drag-to-dismiss state of one photo viewer, driven by its view.
class DragDismiss : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(double offsetX READ offsetX NOTIFY changed)
    Q_PROPERTY(double offsetY READ offsetY NOTIFY changed)

public:
    explicit DragDismiss(QObject* parent = nullptr) : QObject(parent) {}

    bool dragging() const { return dragging_; }
    double offsetX() const { return offset_.x(); }
    double offsetY() const { return offset_.y(); }

    // An interaction starts: dragging only under `startsDismissDrag`.
    Q_INVOKABLE void begin(int pointers, bool touch, double scale);
    // The focal point moved by `dy` with `pointers` down; a second pointer
    // ends the drag and the photo returns.
    Q_INVOKABLE void move(double dy, int pointers);
    // The interaction ends; true when the viewer should close. Otherwise
    // the photo returns.
    Q_INVOKABLE bool end(double velocityY);
    // The window-edge swipe: moves right, never left of the start.
    Q_INVOKABLE void edgeMove(double dx);
    Q_INVOKABLE void reset();
    Q_INVOKABLE double fade(double shortSide) const { return fadeFactor(offset_, shortSide); }
    Q_INVOKABLE double clampedZoom(double scale) const { return clampZoom(scale); }

signals:
    void changed();

private:
    bool dragging_ = false;
    QPointF offset_;
};

}  // namespace kavru::media_views
