#include "app/support_line_source.h"

#include "shared/design/engine_services.h"

namespace kavru {

void SupportLineSource::classBegin() {
    links_ = &EngineServices::of<ViewLinks>(this);
}

QString SupportLineSource::text(const QString& language) const {
    return links_ ? links_->supportLineText(language) : QString();
}

void SupportLineSource::open() {
    if (links_) links_->openSupportLine();
}

}  // namespace kavru
