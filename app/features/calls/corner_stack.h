#pragma once

// The corner stack of a call screen's small pictures: where it rests for
// its corner, how a drag carries it, and the corner a drop glides to. The
// corner itself is kept by the call controller for the rest of the call.

#include "base/state/state_facade.h"
#include "base/state/state_holder.h"
#include "base/stream/observable.h"
#include "base/time/clock.h"
#include "core/calls/call_layout.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QPointer>
#include <QVariantList>

#include <cstdint>
#include <vector>

namespace kavru::calls {

struct CornerStackState {
    // How far the pointer carried the stack from its rest; zero but while
    // dragged.
    QPointF offset;
    // The stack glides to its rest for a moment after a drop; otherwise it
    // jumps, so that a drag follows the pointer exactly.
    bool gliding = false;
    bool operator==(const CornerStackState&) const = default;
};

class CornerStackCubit final : public Cubit<CornerStackState> {
public:
    static constexpr int64_t kGlideMs = 180;

    explicit CornerStackCubit(Clock& clock) : Cubit(CornerStackState{}), clock_(clock) {}

    void dragStarted();
    void dragMoved(QPointF delta);
    // The corner nearest to where the stack was dropped, `rest` being its
    // rest before the drag inside an area of `area`; the glide starts.
    CallStackCorner dragEnded(QRectF rest, QSizeF area);

protected:
    void onClose() override { glide_.cancel(); }

private:
    Clock& clock_;
    TimerHandle glide_;
};

// The stack's rest for `corner` inside `area` kept clear of `insets`: as
// wide as its widest picture, as high as its pictures and their gaps.
QRectF cornerStackRest(const std::vector<CallPicture>& pictures, CallStackCorner corner, QMarginsF insets, QSizeF area);

// The picture's name as keys and views spell it ("theirScreen", …).
QString callPictureName(CallPicture picture);

// The stack as QML sees it: its pictures in order, its shown rectangle for
// the area given, and the drag.
class CornerStackFacade final : public StateFacade {
    Q_OBJECT
    // [{picture, width, height, self, track}] in order; the track is null
    // while the picture has none.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY stateChanged)
    Q_PROPERTY(double stackX READ stackX NOTIFY stateChanged)
    Q_PROPERTY(double stackY READ stackY NOTIFY stateChanged)
    Q_PROPERTY(double stackWidth READ stackWidth NOTIFY stateChanged)
    Q_PROPERTY(double stackHeight READ stackHeight NOTIFY stateChanged)
    Q_PROPERTY(bool gliding READ gliding NOTIFY stateChanged)
    // "topLeft", "topRight", "bottomLeft" or "bottomRight".
    Q_PROPERTY(QString corner READ corner NOTIFY stateChanged)
    Q_PROPERTY(bool pickable READ pickable CONSTANT)

public:
    CornerStackFacade(Clock& clock, Observable<CallStackCorner>& corner, bool pickable, QObject* parent = nullptr);
    ~CornerStackFacade() override;

    // The pictures and, one for each where known, their tracks.
    void setPictures(std::vector<CallPicture> pictures, std::vector<QObject*> tracks = {});

    QVariantList tiles() const;
    double stackX() const { return shown().x(); }
    double stackY() const { return shown().y(); }
    double stackWidth() const { return shown().width(); }
    double stackHeight() const { return shown().height(); }
    bool gliding() const { return cubit_.state().gliding; }
    QString corner() const;
    bool pickable() const { return pickable_; }

    Q_INVOKABLE void setArea(double width, double height);
    Q_INVOKABLE void dragStart() { cubit_.dragStarted(); }
    Q_INVOKABLE void dragBy(double dx, double dy) { cubit_.dragMoved(QPointF(dx, dy)); }
    Q_INVOKABLE void dragEnd();
    // A tile was tapped; nothing when the stack cannot be picked from.
    Q_INVOKABLE void pick(const QString& picture);

signals:
    void picked(const QString& picture);

private:
    QRectF rest() const;
    QRectF shown() const { return rest().translated(cubit_.state().offset); }

    CornerStackCubit cubit_;
    Observable<CallStackCorner>& corner_;
    const bool pickable_;
    std::vector<CallPicture> pictures_;
    std::vector<QPointer<QObject>> tracks_;
    QSizeF area_;
    Subscription corners_;
};

}  // namespace kavru::calls
