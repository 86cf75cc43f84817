#include "shared/composer/composer_facade.h"

namespace kavru {

ComposerFacade::ComposerFacade(ComposerSessionBase& session, QObject* parent) : QObject(parent), session_(&session) {
    connect(&session, &ComposerSessionBase::changed, this, &ComposerFacade::changed);
    connect(&session, &ComposerSessionBase::focusRequested, this, &ComposerFacade::focusRequested);
}

QString ComposerFacade::noticeReason() const {
    const auto reason = session_ ? session_->notice() : std::nullopt;
    if (!reason) return {};
    return *reason == sync::SendHoldReason::rateLimited ? QStringLiteral("rateLimited") : QStringLiteral("tryAgain");
}

void ComposerFacade::send() {
    if (session_) session_->send();
}

void ComposerFacade::typed() {
    if (session_) session_->typed();
}

void ComposerFacade::endEdit() {
    if (session_) session_->endEdit();
}

bool ComposerFacade::editLast() {
    return session_ && session_->editLast();
}

void ComposerFacade::cancelReply() {
    if (session_) session_->cancelReply();
}

}  // namespace kavru
