/*
 * Settles which notes are due and lends them to one holder at a time. watchStart records how the
 * launch began, the first claim runs decide, and sheetDown or release ends the loan. The decision
 * is kept between claims, so entries handed back can be claimed again.
 */
#include "features/whats_new/whats_new.h"

#include "base/async/guarded.h"

#include <functional>

namespace kavru::whats_new {

void WhatsNew::watchStart(session::AuthSession& session) {
    session_ = &session;
    if (std::holds_alternative<session::AuthInitial>(session.state())) {
        if (subscribed_) return;
        subscribed_ = true;
        watching_ = session.states().listen([this](const session::AuthState& state) {
            if (std::holds_alternative<session::AuthInitial>(state)) return;
            if (!startedSignedIn_) startedSignedIn_ = session::isSignedIn(state);
            subscribed_ = false;
            watching_.cancel();
        });
        return;
    }
    if (!startedSignedIn_) startedSignedIn_ = session::isSignedIn(session.state());
}

QCoro::Task<std::vector<ReleaseNotesEntry>> WhatsNew::claim() {
    if (handedOut_) co_return {};
    if (!decision_) {
        const LifetimeGuard guard = lifetime_.guard();
        const std::function<QCoro::Task<>()> op = [this] { return decide(); };
        co_await guarded(guard, deciding_.run(op));
    }
    // Checked again, since another claim may have taken the entries during the wait.
    if (handedOut_ || !decision_ || decision_->empty()) co_return {};
    handedOut_ = true;
    std::vector<ReleaseNotesEntry> entries = *decision_;  // the decision keeps its own
    co_return entries;
}

QCoro::Task<> WhatsNew::decide() {
    const LifetimeGuard guard = lifetime_.guard();
    co_await guarded(guard, seen_.load());
    if (decision_) co_return;
    WhatsNewDue due = whatsNewDue(seen_.seenVersion(), startedSignedIn_.value_or(false));
    decision_ = std::move(due.entries);
    markerDue_ = due.writeMarker;
    // With no entries no sheet will open or close, so the marker is saved here instead of in
    // sheetDown.
    if (markerDue_ && decision_->empty()) {
        markerDue_ = false;
        co_await guarded(guard, seen_.save());
    }
}

QCoro::Task<> WhatsNew::sheetDown() {
    handedOut_ = false;
    if (session_ == nullptr) co_return;
    const session::AuthState& state = session_->state();
    if (!session::isSignedIn(state) || session::isSigningOut(state)) co_return;
    decision_ = std::vector<ReleaseNotesEntry>{};
    if (!markerDue_) co_return;
    // Cleared before the wait, so a second call meanwhile does not save again.
    markerDue_ = false;
    const LifetimeGuard guard = lifetime_.guard();
    co_await guarded(guard, seen_.save());
}

}  // namespace kavru::whats_new
