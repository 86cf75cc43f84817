#include "features/shell/clocked_scroll.h"

#include "shared/design/engine_services.h"

#include <QPointF>
#include <QVariant>

#include <algorithm>

namespace kavru::shell {

namespace {

const QEasingCurve& scrollCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.2, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

}  // namespace

double scrollPosition(double from, double to, int64_t elapsedMs, int64_t durationMs) {
    if (durationMs <= 0 || elapsedMs >= durationMs) return to;
    const double t = std::max<double>(0.0, static_cast<double>(elapsedMs) / static_cast<double>(durationMs));
    return from + (to - from) * scrollCurve().valueForProgress(t);
}

ClockedScroll::ClockedScroll(QObject* parent) : QObject(parent) {}

ClockedScroll::~ClockedScroll() = default;

void ClockedScroll::useServices(DesignServices* services) {
    if (services == services_) return;
    stop();
    services_ = services;
    emit servicesChanged();
}

void ClockedScroll::setDuration(int duration) {
    if (duration == duration_) return;
    duration_ = duration;
    emit durationChanged();
}

void ClockedScroll::start(QObject* flickable, qreal to) {
    const bool wasRunning = running();
    timer_.cancel();
    target_ = flickable;
    if (!flickable || !services_) {
        // Without a clock there is nothing to run on: go there at once.
        if (flickable) flickable->setProperty("contentY", to);
        target_ = nullptr;
        if (wasRunning) emit runningChanged();
        return;
    }
    from_ = flickable->property("contentY").toDouble();
    to_ = to;
    Clock& clock = services_->clock();
    startedMs_ = clock.nowMs();
    timer_ = clock.singleShot(std::min(kFrameMs, duration_), [this] { step(); });
    if (!wasRunning) emit runningChanged();
}

void ClockedScroll::stop() {
    timer_.cancel();
    if (!target_) return;
    target_ = nullptr;
    emit runningChanged();
}

void ClockedScroll::step() {
    if (!target_ || !services_) {
        stop();
        return;
    }
    Clock& clock = services_->clock();
    const int64_t elapsed = clock.nowMs() - startedMs_;
    target_->setProperty("contentY", scrollPosition(from_, to_, elapsed, duration_));
    if (elapsed >= duration_) {
        stop();
        return;
    }
    // The next frame, and the last one exactly at the end.
    timer_ = clock.singleShot(std::min<int64_t>(kFrameMs, duration_ - elapsed), [this] { step(); });
}

void ClockedScroll::classBegin() {
    useServices(&EngineServices::of<DesignServices>(this));
}

}  // namespace kavru::shell
