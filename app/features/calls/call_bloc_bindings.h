#pragma once

// The call controller as the rest of the program sees it: the probe the
// voice channels ask, the session the shell and the notifications follow,
// and the conversation screens' narrow controller.

#include "core/calls/active_call_probe.h"
#include "core/calls/toggle_shortcuts.h"
#include "features/calls/call_bloc.h"
#include "features/conversations/conversation_calls.h"
#include "features/shell/shell_ports.h"

namespace kavru::calls {

class CallBlocActiveCallProbe final : public ActiveCallProbe {
public:
    explicit CallBlocActiveCallProbe(CallBloc& calls) : calls_(calls) {}
    bool isOnCall() const override { return calls_.isOnCall(); }
    bool isCallActive() const override { return calls_.isCallActive(); }

private:
    CallBloc& calls_;
};

// The controller's sessions, each change once.
class CallBlocSessions final : public shell::CallWatch {
public:
    explicit CallBlocSessions(CallBloc& calls);
    CallSession session() const override { return calls_.state().session; }
    Stream<CallSession>& sessions() override { return sessions_; }

private:
    CallBloc& calls_;
    Stream<CallSession> sessions_;
    CallSession last_;
    Subscription subscription_;
};

// The mute shortcut's view of the controller: live while the call connects
// or runs, muted as the room last reported.
class CallBlocToggles final : public CallToggles {
public:
    explicit CallBlocToggles(CallBloc& calls);
    CallToggleState toggleState() const override { return toggleStateOf(calls_.state()); }
    Stream<CallToggleState>& toggleStates() override { return states_; }
    void toggleMute() override { calls_.add(CallToggleMute{}); }

    static CallToggleState toggleStateOf(const CallBlocState& state);

private:
    CallBloc& calls_;
    Stream<CallToggleState> states_;
    CallToggleState last_;
    Subscription subscription_;
};

// The conversation screens' controller: their events go to the call
// controller, and its sessions come back as their state.
class ConversationCallDoor final : public conversations::CallBloc {
public:
    explicit ConversationCallDoor(calls::CallBloc& calls);

private:
    calls::CallBloc& calls_;
    Subscription subscription_;
};

}  // namespace kavru::calls
