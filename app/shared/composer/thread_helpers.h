#pragma once

// Small pieces every message thread puts around its list and rows: the
// lighting of a message the user jumped to, and the time stamp of a message.

#include "base/time/clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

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

// The time stamp of a message: hours and minutes ("HH:mm" with the 24-hour
// setting, else the language's own clock), then the mark after one space.
// With no time, the mark alone; with neither, empty.
QString messageTimeText(const std::optional<QDateTime>& time, bool use24HourClock, QStringView localeName,
                        const QString& mark = {});

}  // namespace kavru
