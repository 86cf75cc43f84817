/*
 * Swaps the page title as call sessions arrive, holding the old one in `remembered_` from the
 * first ringing session until a non-ringing session or `dispose` writes it back.
 */
#include "core/calls/ringing_title.h"

namespace kavru::calls {

RingingTitle::RingingTitle(PageTitle& target, std::function<QString()> ringingText)
    : target_(target), ringingText_(std::move(ringingText)) {}

void RingingTitle::bind(Stream<CallSession>& sessions, const CallSession& current) {
    apply(current);
    subscription_ = sessions.listen([this](const CallSession& session) { apply(session); });
}

void RingingTitle::dispose() {
    subscription_.cancel();
    if (remembered_) target_.write(*std::exchange(remembered_, std::nullopt));
}

void RingingTitle::apply(const CallSession& session) {
    const bool ringing = session.state == CallState::incomingRinging;
    // Further ringing sessions skip the read, which would otherwise save the ringing title as the
    // page's own.
    if (ringing && !remembered_) {
        remembered_ = target_.read();
        target_.write(ringingText_());
    } else if (!ringing && remembered_) {
        target_.write(*std::exchange(remembered_, std::nullopt));
    }
}

}  // namespace kavru::calls
