#include "shared/composer/thread_helpers.h"

#include "core/text/time_formats.h"

#include <cmath>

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

void KeyboardDismissal::useServices(DesignServices* services) {
    if (services == services_) return;
    services_ = services;
    clock_ = services ? &services->clock() : nullptr;
    emit servicesChanged();
}

void KeyboardDismissal::down(int pointId, QPointF at) {
    Down pointer{at, {}};
    if (clock_) pointer.timer = clock_->singleShot(kTapMs, [this, pointId] { pointers_.erase(pointId); });
    pointers_.insert_or_assign(pointId, std::move(pointer));
}

void KeyboardDismissal::moved(int pointId, QPointF at) {
    const auto found = pointers_.find(pointId);
    if (found == pointers_.end()) return;
    const QPointF delta = at - found->second.at;
    if (std::hypot(delta.x(), delta.y()) <= kDragDistance) return;
    pointers_.erase(found);
    emit dismiss();
}

void KeyboardDismissal::up(int pointId) {
    if (pointers_.erase(pointId) == 0) return;
    emit dismiss();
}

void KeyboardDismissal::cancelled(int pointId) {
    pointers_.erase(pointId);
}

QString messageTimeText(const std::optional<QDateTime>& time, bool use24HourClock, QStringView localeName,
                        const QString& mark) {
    const QString clock = time ? clockTime(*time, use24HourClock, localeName) : QString();
    if (mark.isEmpty()) return clock;
    if (clock.isEmpty()) return mark;
    return clock + QLatin1Char(' ') + mark;
}

}  // namespace kavru
