#pragma once

// Scrolls a view back to its start on the design clock: 260 ms on the
// curve (0.2, 0, 0.2, 1), so a re-selected destination's list glides to
// its top and a test steps through it on the manual clock.

#include "base/time/clock.h"
#include "shared/design/design_services.h"

#include <QEasingCurve>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>

namespace kavru::shell {

// Where the scroll stands `elapsedMs` into a run of `durationMs` from `from`
// to `to`; exactly `to` from the end on.
double scrollPosition(double from, double to, int64_t elapsedMs, int64_t durationMs);

class ClockedScroll : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr int kDefaultDurationMs = 260;
    // The step between two positions while running.
    static constexpr int kFrameMs = 16;
    // Made in QML: takes its services from its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    explicit ClockedScroll(QObject* parent = nullptr);
    ~ClockedScroll() override;

    DesignServices* services() const { return services_; }
    void useServices(DesignServices* services);
    int duration() const { return duration_; }
    void setDuration(int duration);
    bool running() const { return target_ != nullptr; }

    // Moves `flickable`'s contentY to `to`, replacing a run in progress.
    Q_INVOKABLE void start(QObject* flickable, qreal to);
    Q_INVOKABLE void stop();

signals:
    void servicesChanged();
    void durationChanged();
    void runningChanged();

private:
    void step();

    DesignServices* services_ = nullptr;
    int duration_ = kDefaultDurationMs;
    QPointer<QObject> target_;
    double from_ = 0;
    double to_ = 0;
    int64_t startedMs_ = 0;
    TimerHandle timer_;
};

}  // namespace kavru::shell
