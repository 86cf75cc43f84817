/*
 * Animates a rectangle and its corner radius from one place to another, one timer step at a time.
 * fly() stores both ends and the start time, shows the first frame and arms a single-shot timer;
 * each step works out the frame from the time elapsed and arms the next until the duration is used
 * up. The services supply the clock, so they must be set before a flight can move; without them it
 * lands at once.
 */
#include "shared/thread/hero_flight.h"

#include "shared/design/engine_services.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

namespace kavru::thread {

namespace {

const QEasingCurve& flightCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.2, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

double between(double a, double b, double t) {
    return a + (b - a) * t;
}

}  // namespace

HeroFrame heroFrameAt(const HeroFrame& from, const HeroFrame& to, int64_t elapsedMs, int64_t durationMs) {
    // Tested first, so a zero duration gives the end even at time 0 and never reaches the division
    // below.
    if (durationMs <= 0 || elapsedMs >= durationMs) return to;
    if (elapsedMs <= 0) return from;
    const double t = flightCurve().valueForProgress(static_cast<double>(elapsedMs) / static_cast<double>(durationMs));
    return HeroFrame{
        QRectF(between(from.rect.x(), to.rect.x(), t), between(from.rect.y(), to.rect.y(), t),
               between(from.rect.width(), to.rect.width(), t), between(from.rect.height(), to.rect.height(), t)),
        between(from.radius, to.radius, t)};
}

HeroFlight::HeroFlight(QObject* parent) : QObject(parent) {}

HeroFlight::~HeroFlight() = default;

void HeroFlight::useServices(DesignServices* services) {
    if (services == services_) return;
    // The pending timer and startedMs_ belong to the old services' clock, so the flight cannot
    // carry on under the new ones.
    stop();
    services_ = services;
    emit servicesChanged();
}

void HeroFlight::setDuration(int duration) {
    if (duration == duration_) return;
    // step() reads this at each frame, so a change in mid-flight moves the end of that flight too.
    duration_ = duration;
    emit durationChanged();
}

void HeroFlight::fly(const QRectF& fromRect, double fromRadius, const QRectF& toRect, double toRadius) {
    // The early landing below arms no timer, so a step left over from the replaced flight would
    // otherwise still fire and could emit finished again.
    timer_.cancel();
    from_ = HeroFrame{fromRect, fromRadius};
    to_ = HeroFrame{toRect, toRadius};
    if (!services_ || duration_ <= 0) {
        // Without a clock there is nothing to fly on: land at once.
        show(to_);
        setRunning(false);
        emit finished();
        return;
    }
    Clock& clock = services_->clock();
    startedMs_ = clock.nowMs();
    show(from_);
    setRunning(true);
    timer_ = clock.singleShot(std::min(kFrameMs, duration_), [this] { step(); });
}

// Leaves the current frame where it stands and does not emit finished.
void HeroFlight::stop() {
    timer_.cancel();
    setRunning(false);
}

void HeroFlight::step() {
    if (!services_) {
        stop();
        return;
    }
    Clock& clock = services_->clock();
    // Measured from the start, not summed per frame, so a late timer skips ahead instead of
    // lengthening the flight. With timers on time, 260 ms takes sixteen steps to 256, then one of
    // 4.
    const int64_t elapsed = clock.nowMs() - startedMs_;
    show(heroFrameAt(from_, to_, elapsed, duration_));
    if (elapsed >= duration_) {
        // Cleared before finished, so a handler sees the flight as over and may call fly() again;
        // the return keeps its new timer.
        setRunning(false);
        emit finished();
        return;
    }
    // The next frame, and the last one exactly at the end.
    timer_ = clock.singleShot(std::min<int64_t>(kFrameMs, duration_ - elapsed), [this] { step(); });
}

void HeroFlight::show(const HeroFrame& frame) {
    if (frame == frame_) return;
    frame_ = frame;
    emit frameChanged();
}

void HeroFlight::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    emit runningChanged();
}

void HeroFlight::classBegin() {
    useServices(&EngineServices::of<DesignServices>(this));
}

}  // namespace kavru::thread
