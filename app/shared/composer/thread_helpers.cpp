#include "shared/composer/thread_helpers.h"

#include "core/text/time_formats.h"

namespace kavru {

void ThreadJump::shown(const QString& messageId) {
    if (disposed_) return;
    timer_.cancel();
    litId_ = messageId;
    emit litChanged();
    timer_ = clock_.singleShot(kLitMs, [this] {
        if (disposed_) return;
        litId_.reset();
        emit litChanged();
    });
}

void ThreadJump::dispose() {
    disposed_ = true;
    timer_.cancel();
}

QString messageTimeText(const std::optional<QDateTime>& time, bool use24HourClock, QStringView localeName,
                        const QString& mark) {
    const QString clock = time ? clockTime(*time, use24HourClock, localeName) : QString();
    if (mark.isEmpty()) return clock;
    if (clock.isEmpty()) return mark;
    return clock + QLatin1Char(' ') + mark;
}

}  // namespace kavru
