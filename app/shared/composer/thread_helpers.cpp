/*
 * Scrolls a thread to a message and lights it, decides when a touch should dismiss the keyboard,
 * and joins a message's time with its mark. A jump goes from show through repeated step calls to
 * shown, or straight to shown with reduced motion. Both helper objects take their timers from a
 * clock, so a jump without one is refused.
 */
#include "shared/composer/thread_helpers.h"

#include "shared/design/engine_services.h"
#include "core/text/time_formats.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>

namespace kavru {

void ThreadJump::useServices(DesignServices* services) {
    if (services == services_) return;
    services_ = services;
    if (services) clock_ = &services->clock();
    emit servicesChanged();
}

void ThreadJump::setReducedMotion(bool reduced) {
    if (reduced == reducedMotion_) return;
    reducedMotion_ = reduced;
    emit reducedMotionChanged();
}

bool ThreadJump::show(QQuickItem* list, int index, const QString& messageId) {
    if (disposed_ || !list || !clock_) return false;
    // Comes before the index check, so a show that fails on a bad index still ends the scroll that
    // was running.
    stopScroll();
    if (index < 0 || index >= list->property("count").toInt()) return false;
    list_ = list;
    index_ = index;
    QQuickItem* row = rowAt(index);
    if (!row) {
        // Not built yet: the list places it at the centre at once (its
        // ListView.Center), building the rows around it.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1));
        row = rowAt(index);
        if (!row) return false;
    }
    target_ = messageId;
    // Read after any placement above, so a row the list has just built starts its scroll from the
    // place the list gave it.
    from_ = list->property("contentY").toReal();
    if (reducedMotion_) {
        list->setProperty("contentY", centredContentY(row));
        shown(messageId);
        return true;
    }
    startedMs_ = clock_->nowMs();
    // Frames of 16 ms fall at 256 and 272 ms, so the single shot supplies the step at 260.
    // Whichever step first finds the time used up finishes the scroll and cancels both timers.
    scroll_ = clock_->periodic(kFrameMs, [this] { step(); });
    scrollEnd_ = clock_->singleShot(kScrollMs, [this] { step(); });
    emit scrollingChanged();
    return true;
}

// One frame of the centring scroll: the row's centre is asked again each
// time (rows above it may still be settling their heights).
void ThreadJump::step() {
    QQuickItem* row = list_ ? rowAt(index_) : nullptr;
    if (!row) {
        stopScroll();
        return;
    }
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.2, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    const double t = std::clamp(double(clock_->nowMs() - startedMs_) / double(kScrollMs), 0.0, 1.0);
    const qreal to = centredContentY(row);
    // The last step writes the target itself, so rounding in the curve cannot leave the row
    // slightly off centre.
    list_->setProperty("contentY", t >= 1.0 ? to : from_ + (to - from_) * curve.valueForProgress(t));
    if (t < 1.0) return;
    // Copied first because stopScroll emits scrollingChanged, and a handler that calls show would
    // overwrite target_.
    const QString messageId = target_;
    stopScroll();
    shown(messageId);
}

void ThreadJump::stopScroll() {
    if (!scroll_.active()) return;
    scroll_.cancel();
    scrollEnd_.cancel();
    emit scrollingChanged();
}

QQuickItem* ThreadJump::rowAt(int index) const {
    QQuickItem* row = nullptr;
    if (list_) QMetaObject::invokeMethod(list_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
    return row;
}

// The list's place that puts the row's middle at the middle of the list,
// within the list's ends.
qreal ThreadJump::centredContentY(QQuickItem* row) const {
    // A row at y 1000 with height 100 in a list 600 high asks for 1000 + 50 - 300 = 750. If the
    // content is 1200 high with no margins and originY 0, the highest place is 600 and that wins.
    // Content shorter than the list would put highest below lowest, which std::clamp does not
    // allow, hence the max.
    const qreal height = list_->height();
    const qreal originY = list_->property("originY").toReal();
    const qreal lowest = originY - list_->property("topMargin").toReal();
    const qreal highest =
        originY + list_->property("contentHeight").toReal() - height + list_->property("bottomMargin").toReal();
    const qreal centred = row->y() + row->height() / 2 - height / 2;
    return std::clamp(centred, lowest, std::max(lowest, highest));
}

void ThreadJump::shown(const QString& messageId) {
    if (disposed_ || !clock_) return;
    // Without this the timer of an earlier message would put out the new light too soon.
    timer_.cancel();
    litId_ = messageId;
    emit litChanged();
    timer_ = clock_->singleShot(kLitMs, [this] {
        if (disposed_) return;
        litId_.reset();
        emit litChanged();
    });
}

void ThreadJump::dispose() {
    // The timers are cancelled directly instead of through stopScroll, so no signal is emitted,
    // which matters because the destructor comes through here. Afterwards show and shown do
    // nothing.
    disposed_ = true;
    timer_.cancel();
    scroll_.cancel();
    scrollEnd_.cancel();
    list_ = nullptr;
}

void KeyboardDismissal::useServices(DesignServices* services) {
    if (services == services_) return;
    services_ = services;
    clock_ = services ? &services->clock() : nullptr;
    emit servicesChanged();
}

// The expiry only forgets the pointer, so a later up or move finds no entry and stays silent.
// Without a clock the press does not expire.
void KeyboardDismissal::down(int pointId, QPointF at) {
    Down pointer{at, {}};
    if (clock_) pointer.timer = clock_->singleShot(kTapMs, [this, pointId] { pointers_.erase(pointId); });
    pointers_.insert_or_assign(pointId, std::move(pointer));
}

void KeyboardDismissal::moved(int pointId, QPointF at) {
    const auto found = pointers_.find(pointId);
    if (found == pointers_.end()) return;
    // The distance is the straight line from the point of the press, not the path travelled: a
    // move of (12, 12) is about 17 px and is ignored, while (13, 13) is about 18.4 px and
    // dismisses.
    const QPointF delta = at - found->second.at;
    if (std::hypot(delta.x(), delta.y()) <= kDragDistance) return;
    // Forgotten before the signal, so the release that ends this drag does not dismiss a second
    // time.
    pointers_.erase(found);
    emit dismiss();
}

void KeyboardDismissal::up(int pointId) {
    if (pointers_.erase(pointId) == 0) return;
    emit dismiss();
}

void KeyboardDismissal::cancelled(int pointId) {
    pointers_.erase(pointId);
}

QString messageTimeText(const std::optional<QDateTime>& time, bool use24HourClock, QStringView localeName,
                        const QString& mark) {
    const QString clock = time ? clockTime(*time, use24HourClock, localeName) : QString();
    if (mark.isEmpty()) return clock;
    if (clock.isEmpty()) return mark;
    return clock + QLatin1Char(' ') + mark;
}

void ThreadJump::classBegin() {
    // QML calls classBegin before it sets the object's properties, so the clock is in place by the
    // time bindings run.
    useServices(&EngineServices::of<DesignServices>(this));
}

void KeyboardDismissal::classBegin() {
    useServices(&EngineServices::of<DesignServices>(this));
}

}  // namespace kavru
