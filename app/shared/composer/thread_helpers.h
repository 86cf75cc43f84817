#pragma once

// Small pieces every message thread puts around its list and rows: the
// lighting of a message the user jumped to, and the time stamp of a message.

#include "base/time/clock.h"
#include "shared/design/design_services.h"

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QString>

#include <map>
#include <optional>

namespace kavru {

// The message a thread jumped to stays lit for a moment; a later jump
// restarts the moment. The view brings the row on screen
// (ListView.positionViewAtIndex, centred) and then calls `shown`.
class ThreadJump : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString litId READ litId NOTIFY litChanged)
public:
    static constexpr int64_t kLitMs = 1600;

    explicit ThreadJump(Clock& clock, QObject* parent = nullptr) : QObject(parent), clock_(clock) {}
    ~ThreadJump() override { dispose(); }

    QString litId() const { return litId_.value_or(QString()); }
    // The row of `messageId` is on screen now: light it.
    Q_INVOKABLE void shown(const QString& messageId);
    void dispose();

signals:
    void litChanged();

private:
    Clock& clock_;
    std::optional<QString> litId_;
    TimerHandle timer_;
    bool disposed_ = false;
};

// Finger and pen presses on a thread that take the keyboard focus away (an
// on-screen keyboard closes with it): a tap shorter than 500 ms, or a drag
// of more than 18 px, which dismisses as soon as it passes 18. A pointer is
// forgotten 500 ms after it went down (so a long press never dismisses),
// when it is cancelled, and once it dismissed. The view reports only touch
// and pen pointers: a mouse or trackpad never dismisses. Timed on the
// design's clock.
class KeyboardDismissal : public QObject {
    Q_OBJECT
    // Its clock (QML sets DesignServices).
    Q_PROPERTY(kavru::DesignServices* services READ services WRITE useServices NOTIFY servicesChanged REQUIRED)
public:
    static constexpr int64_t kTapMs = 500;
    static constexpr double kDragDistance = 18;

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
