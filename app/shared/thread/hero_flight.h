#pragma once

// The photo's flight between its tile and the photo viewer, on the design
// clock (the manual clock in tests): its rectangle moves in a straight line
// from one place to the other along the curve (0.2, 0, 0.2, 1) while the
// corner radius goes from the one place's to the other's. The last frame
// stands exactly at the end.

#include "base/time/clock.h"
#include "shared/design/design_services.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QRectF>

#include <cstdint>

namespace kavru::thread {

struct HeroFrame {
    QRectF rect;
    double radius = 0;
    bool operator==(const HeroFrame&) const = default;
};

// Where the flight stands `elapsedMs` into a run of `durationMs`; exactly
// the end from then on, exactly the start before it.
HeroFrame heroFrameAt(const HeroFrame& from, const HeroFrame& to, int64_t elapsedMs, int64_t durationMs);

class HeroFlight : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QRectF rect READ rect NOTIFY frameChanged)
    Q_PROPERTY(double radius READ radius NOTIFY frameChanged)

public:
    static constexpr int kDefaultDurationMs = 260;
    // The step between two frames while flying.
    static constexpr int kFrameMs = 16;
    // Made in QML: takes its services from its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    explicit HeroFlight(QObject* parent = nullptr);
    ~HeroFlight() override;

    DesignServices* services() const { return services_; }
    void useServices(DesignServices* services);
    int duration() const { return duration_; }
    void setDuration(int duration);
    bool running() const { return running_; }
    QRectF rect() const { return frame_.rect; }
    double radius() const { return frame_.radius; }

    // Flies from (fromRect, fromRadius) to (toRect, toRadius), replacing a
    // flight in progress; `finished` follows the last frame.
    Q_INVOKABLE void fly(const QRectF& fromRect, double fromRadius, const QRectF& toRect, double toRadius);
    Q_INVOKABLE void stop();

signals:
    void servicesChanged();
    void durationChanged();
    void runningChanged();
    void frameChanged();
    void finished();

private:
    void step();
    void show(const HeroFrame& frame);
    void setRunning(bool running);

    DesignServices* services_ = nullptr;
    int duration_ = kDefaultDurationMs;
    bool running_ = false;
    HeroFrame from_;
    HeroFrame to_;
    HeroFrame frame_;
    int64_t startedMs_ = 0;
    TimerHandle timer_;
};

}  // namespace kavru::thread
