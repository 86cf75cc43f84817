#include "shared/design/toast_queue.h"

#include <algorithm>

namespace kavru {

ToastMargins toastMargins(double windowWidth) {
    ToastMargins m;
    m.right = std::clamp(windowWidth - 360 - 24, 24.0, std::max(24.0, windowWidth));
    return m;
}

ToastMessenger::ToastMessenger(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void ToastMessenger::show(const QString& text, bool failure, const QString& key) {
    queue_.push_back({text, failure, key});
    if (!showing_)
        next();
    else
        emit currentChanged();
}

void ToastMessenger::hideCurrent() {
    if (!showing_) return;
    timer_.cancel();
    showing_ = false;
    current_ = {};
    next();
}

void ToastMessenger::clear() {
    queue_.clear();
    timer_.cancel();
    showing_ = false;
    current_ = {};
    emit currentChanged();
}

void ToastMessenger::next() {
    if (queue_.empty()) {
        emit currentChanged();
        return;
    }
    current_ = queue_.front();
    queue_.pop_front();
    showing_ = true;
    timer_ = clock_.singleShot(toastDurationMs(current_.failure), [this] { hideCurrent(); });
    emit currentChanged();
}

}  // namespace kavru
