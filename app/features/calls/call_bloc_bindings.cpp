/*
 * Three adapters listen to the controller's state stream and re-publish a narrower part of it,
 * while requests travel back as events through `calls_.add`. Each keeps a plain reference to the
 * controller, so the controller must outlive them.
 */
#include "features/calls/call_bloc_bindings.h"

namespace kavru::calls {

CallBlocSessions::CallBlocSessions(CallBloc& calls) : calls_(calls), last_(calls.state().session) {
    subscription_ = calls_.stream().listen([this](const CallBlocState& state) {
        if (state.session == last_) return;
        // Stored before publishing, so a state that arrives while listeners run is compared with
        // this session, not the previous one.
        last_ = state.session;
        sessions_.add(state.session);
    });
}

CallBlocToggles::CallBlocToggles(CallBloc& calls) : calls_(calls), last_(toggleStateOf(calls.state())) {
    subscription_ = calls_.stream().listen([this](const CallBlocState& state) {
        const CallToggleState next = toggleStateOf(state);
        if (next == last_) return;
        last_ = next;
        states_.add(next);
    });
}

CallToggleState CallBlocToggles::toggleStateOf(const CallBlocState& state) {
    const bool live = state.session.state == CallState::connecting || state.session.state == CallState::active;
    // Mute counts only while live: a ringing call with `isMuted` set gives {false, false}, so
    // muting then publishes no change.
    return CallToggleState{live, live && state.isMuted};
}

ConversationCallDoor::ConversationCallDoor(calls::CallBloc& calls) : calls_(calls) {
    on<conversations::CallPlaceCall>([this](const conversations::CallPlaceCall& call) {
        calls_.add(calls::CallPlaceCall{call.conversationId, call.peerUserId, call.peerName, call.video});
    });
    on<conversations::CallCancelOutgoing>([this](const auto&) { calls_.add(calls::CallCancelOutgoing{}); });
    on<conversations::CallDeclineIncoming>([this](const auto&) { calls_.add(calls::CallDeclineIncoming{}); });
    on<conversations::CallHangup>([this](const auto&) { calls_.add(calls::CallHangup{}); });
    // Start from the session held now, so a door built mid-call shows that call; later states are
    // passed on without comparing sessions here.
    emitState(conversations::CallBlocState{calls_.state().session});
    subscription_ = calls_.stream().listen(
        [this](const calls::CallBlocState& state) { emitState(conversations::CallBlocState{state.session}); });
}

}  // namespace kavru::calls
