#pragma once

// The gestures that open context menus, beside the click and key rules of
// shell_size.h: the process-wide claim that lets one press open one menu
// however many regions see it, the long press of rows and text runs (on
// the design clock, so tests drive it with the manual clock), the haptic
// tap that goes with it, and a one-shot timer on the design clock for
// views.

#include "base/time/clock.h"
#include "shared/design/design_services.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QPointF>
#include <QVariant>

#include <cstdint>

namespace kavru {

// A long press opens a menu after this long.
inline constexpr int64_t kLongPressMs = 500;
// A pressed pointer that moves further than this gives up the menu press
// and the long press.
inline constexpr double kMenuPressSlop = 18;

// The id of the last press that opened a menu, for the whole process.
// `claimMenuPress` answers true and takes the claim when `pressId` differs
// from the claimed one; nested regions and text runs thus open one menu
// per press, the first (innermost) one to see it.
bool claimMenuPress(uint64_t pressId);
uint64_t claimedMenuPress();

// The id of the press being delivered now: a count of the pointer presses
// that reached the application's windows. Every view that sees one press
// reads the same id. Counting starts with `watchPresses` (done when the
// design's QML types are registered).
void watchPresses();
uint64_t currentPressId();

// A medium haptic tap, given with a long press. Linux desktops have no
// haptic actuator and no interface for one: this does nothing, and counts
// the taps so tests can see that one was asked for.
void mediumHapticTap();
int hapticTapCount();

// The menu recognizer of one run of text (a link or mention run of a
// message), for QML: the view reports presses, moves and releases over a
// run; the recognizer decides whether they open the run's menu and says so
// through `menuRequested`. A menu press (secondary click) wins the claim
// and opens at the pointer; a press held for 500 ms without moving more
// than 18 px gives a haptic tap and opens without a position. The text's
// own tap handling is not touched; after a long press the recognizer says
// that the press's tap is to be dropped.
class ContextMenuSpanRecognizer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // Set while the run has a menu callback; without it nothing is
    // recognized.
    Q_PROPERTY(bool armed READ armed WRITE setArmed NOTIFY armedChanged)
    // True between a press that is being timed and its release.
    Q_PROPERTY(bool tracking READ tracking NOTIFY trackingChanged)
    // True from a long press until its release: the press's tap is dropped.
    Q_PROPERTY(bool longPressed READ longPressed NOTIFY trackingChanged)

public:
    explicit ContextMenuSpanRecognizer(QObject* parent = nullptr);
    explicit ContextMenuSpanRecognizer(Clock& clock, QObject* parent = nullptr);
    DesignServices* services() const { return services_; }
    void useServices(DesignServices* services);
    ~ContextMenuSpanRecognizer() override;
    // Made in QML: takes its services from its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    bool armed() const { return armed_; }
    void setArmed(bool armed);
    bool tracking() const { return timer_.active(); }
    bool longPressed() const { return longPressed_; }

    // A pointer went down over the run, at `at` (window coordinates).
    // `pressId` tells presses apart (the same for every view that sees one
    // press). Answers true when the press is a menu press that the run
    // takes (its menu has been asked for, or another view claimed it).
    Q_INVOKABLE bool press(int button, int modifiers, double pressId, QPointF at);
    // The pressed pointer moved to `at`.
    Q_INVOKABLE void move(QPointF at);
    // The pointer went up or was cancelled. Answers true when a long press
    // opened the menu during this press (the tap is then dropped).
    Q_INVOKABLE bool release();
    // Stops timing without a release (the view went away).
    Q_INVOKABLE void cancel();

signals:
    // `at` is the pointer position in window coordinates, or null.
    void menuRequested(const QVariant& at);
    void armedChanged();
    void trackingChanged();

private:
    Clock* clock_ = nullptr;
    DesignServices* services_ = nullptr;
    bool armed_ = false;
    bool longPressed_ = false;
    QPointF down_;
    TimerHandle timer_;
};

// A one-shot timer on the design's clock (the manual clock in tests), for
// views whose delays must be testable without waiting: `interval` ms after
// `running` becomes true `triggered` is emitted once; setting `running`
// false cancels it, and so does destroying the timer.
class DesignTimer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    explicit DesignTimer(QObject* parent = nullptr);
    explicit DesignTimer(Clock& clock, QObject* parent = nullptr);
    DesignServices* services() const { return services_; }
    void useServices(DesignServices* services);
    ~DesignTimer() override;
    // Made in QML: takes its services from its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    int interval() const { return interval_; }
    void setInterval(int interval);
    bool running() const { return running_; }
    void setRunning(bool running);

    Q_INVOKABLE void start() { setRunning(true); }
    Q_INVOKABLE void stop() { setRunning(false); }

signals:
    void triggered();
    void intervalChanged();
    void runningChanged();

private:
    void schedule();

    Clock* clock_ = nullptr;
    DesignServices* services_ = nullptr;
    int interval_ = 0;
    bool running_ = false;
    TimerHandle timer_;
};

}  // namespace kavru
