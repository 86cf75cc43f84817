#pragma once

// The application's toast messenger: one toast on screen at a time, in the
// order they were handed over; a toast goes after 4 s, a failure after 6 s.

#include "base/time/clock.h"

#include <QObject>
#include <QString>

#include <deque>

namespace kavru {

struct Toast {
    QString text;
    bool failure = false;
    QString key;  // view identifier, may be empty

    bool operator==(const Toast&) const = default;
};

inline constexpr int64_t kToastMs = 4000;
inline constexpr int64_t kFailureToastMs = 6000;

inline int64_t toastDurationMs(bool failure) {
    return failure ? kFailureToastMs : kToastMs;
}

// Margins of a floating toast on a medium window `width` wide: 24 left and
// bottom, and on the right W − 360 − 24 clamped to 24..W (360 wide).
struct ToastMargins {
    double left = 24;
    double right = 24;
    double bottom = 24;
};
ToastMargins toastMargins(double windowWidth);

class ToastMessenger : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(bool failure READ failure NOTIFY currentChanged)
    Q_PROPERTY(QString key READ key NOTIFY currentChanged)
    Q_PROPERTY(int queued READ queued NOTIFY currentChanged)

public:
    explicit ToastMessenger(Clock& clock, QObject* parent = nullptr);

    Q_INVOKABLE void show(const QString& text, bool failure = false, const QString& key = {});
    // Hides the toast on screen (the next one follows).
    Q_INVOKABLE void hideCurrent();
    // Drops the waiting toasts and hides the one on screen.
    Q_INVOKABLE void clear();

    bool showing() const { return showing_; }
    QString text() const { return current_.text; }
    bool failure() const { return current_.failure; }
    QString key() const { return current_.key; }
    int queued() const { return static_cast<int>(queue_.size()); }

signals:
    void currentChanged();

private:
    void next();
    Clock& clock_;
    std::deque<Toast> queue_;
    Toast current_;
    bool showing_ = false;
    TimerHandle timer_;
};

}  // namespace kavru
