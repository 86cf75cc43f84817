#pragma once

// Small pieces every message thread puts around its list and rows: the
// lighting of a message the user jumped to, and the time stamp of a message.

#include "base/time/clock.h"
#include "shared/design/design_services.h"

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <map>
#include <optional>

namespace kavru {

// Brings a message of a thread on screen and lights it for a moment. Each
// thread owns one (made in QML on the design's services from its engine, so its
// times run on the design's clock). `show` centres the row at `index` of
// the thread's ListView: a row the list has built scrolls there over 260 ms
// along the cubic curve (0.2, 0, 0.2, 1), or at once with reduced motion; a
// row not built yet is placed at the centre at once by the list
// (positionViewAtIndex) instead of paging towards it. Once the row is
// centred its message is lit for 1600 ms; a later show restarts the moment.
class ThreadJump : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString litId READ litId NOTIFY litChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    // A centring scroll is under way.
    Q_PROPERTY(bool scrolling READ scrolling NOTIFY scrollingChanged)
public:
    static constexpr int64_t kLitMs = 1600;
    static constexpr int64_t kScrollMs = 260;
    static constexpr int64_t kFrameMs = 16;
    // Made in QML: takes its services from its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    explicit ThreadJump(QObject* parent = nullptr) : QObject(parent) {}
    explicit ThreadJump(Clock& clock, QObject* parent = nullptr) : QObject(parent), clock_(&clock) {}
    ~ThreadJump() override { dispose(); }

    DesignServices* services() const { return services_; }
    void useServices(DesignServices* services);
    bool reducedMotion() const { return reducedMotion_; }
    void setReducedMotion(bool reduced);
    bool scrolling() const { return scroll_.active(); }

    QString litId() const { return litId_.value_or(QString()); }
    // Centres the row at `index` of `list` (a ListView) and then lights
    // `messageId`. Answers false, lighting nothing, when the list has no row
    // there; a scroll still under way is given up for the new one.
    Q_INVOKABLE bool show(QQuickItem* list, int index, const QString& messageId);
    // The row of `messageId` is centred now: light it.
    Q_INVOKABLE void shown(const QString& messageId);
    void dispose();

signals:
    void litChanged();
    void servicesChanged();
    void reducedMotionChanged();
    void scrollingChanged();

private:
    void step();
    void stopScroll();
    QQuickItem* rowAt(int index) const;
    qreal centredContentY(QQuickItem* row) const;

    Clock* clock_ = nullptr;
    DesignServices* services_ = nullptr;
    bool reducedMotion_ = false;
    std::optional<QString> litId_;
    TimerHandle timer_;
    bool disposed_ = false;

    // The scroll under way: its frames, and its end at exactly 260 ms.
    TimerHandle scroll_;
    TimerHandle scrollEnd_;
    QPointer<QQuickItem> list_;
    int index_ = -1;
    QString target_;
    qreal from_ = 0;
    int64_t startedMs_ = 0;
};

// Finger and pen presses on a thread that take the keyboard focus away (an
// on-screen keyboard closes with it): a tap shorter than 500 ms, or a drag
// of more than 18 px, which dismisses as soon as it passes 18. A pointer is
// forgotten 500 ms after it went down (so a long press never dismisses),
// when it is cancelled, and once it dismissed. The view reports only touch
// and pen pointers: a mouse or trackpad never dismisses. Timed on the
// design's clock.
class KeyboardDismissal : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
public:
    static constexpr int64_t kTapMs = 500;
    static constexpr double kDragDistance = 18;
    // Made in QML: takes its services from its engine (engine_services.h).
    void classBegin() override;
    void componentComplete() override {}

    explicit KeyboardDismissal(QObject* parent = nullptr) : QObject(parent) {}
    explicit KeyboardDismissal(Clock& clock, QObject* parent = nullptr) : QObject(parent), clock_(&clock) {}

    DesignServices* services() const { return services_; }
    void useServices(DesignServices* services);

    // A pointer went down at `at`; moved to `at`; went up; was cancelled.
    Q_INVOKABLE void down(int pointId, QPointF at);
    Q_INVOKABLE void moved(int pointId, QPointF at);
    Q_INVOKABLE void up(int pointId);
    Q_INVOKABLE void cancelled(int pointId);
    // How many pointers are remembered.
    int tracked() const { return static_cast<int>(pointers_.size()); }

signals:
    // Take the keyboard focus away.
    void dismiss();
    void servicesChanged();

private:
    struct Down {
        QPointF at;
        TimerHandle timer;
    };

    Clock* clock_ = nullptr;
    DesignServices* services_ = nullptr;
    std::map<int, Down> pointers_;
};

// The time stamp of a message: hours and minutes ("HH:mm" with the 24-hour
// setting, else the language's own clock), then the mark after one space.
// With no time, the mark alone; with neither, empty.
QString messageTimeText(const std::optional<QDateTime>& time, bool use24HourClock, QStringView localeName,
                        const QString& mark = {});

}  // namespace kavru
