#include "shared/thread/thread_service_items.h"

#include "shared/design/engine_services.h"
#include "shared/thread/thread_services.h"

namespace kavru::thread {

void DayLabel::classBegin() {
    useServices(&EngineServices::of<ThreadServices>(this));
}

void DayLabel::useServices(ThreadServices* services) {
    services_ = services;
    relabel();
}

void DayLabel::setDay(const QDateTime& day) {
    if (day == day_) return;
    day_ = day;
    relabel();
}

void DayLabel::setLanguage(const QString& language) {
    if (language == language_) return;
    language_ = language;
    relabel();
}

void DayLabel::relabel() {
    const QString next = services_ ? services_->dayLabel(day_, language_) : QString();
    if (next == text_) return;
    text_ = next;
    emit textChanged();
}

void ReceivedFileOpener::classBegin() {
    services_ = &EngineServices::of<ThreadServices>(this);
}

void ReceivedFileOpener::open(const QString& path) {
    if (services_) services_->openWithOs(path);
}

}  // namespace kavru::thread
