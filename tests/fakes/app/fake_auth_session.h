#pragma once

// The session controller as the root view and the app-link door see it:
// every event is recorded, and the test sets the state.

#include "core/session/auth_state.h"

#include <vector>

namespace kavru::test {

class FakeAuthSession final : public session::AuthSession {
public:
    const session::AuthState& state() const override { return state_; }
    Stream<session::AuthState>& states() override { return states_; }
    void add(session::AuthEvent event) override { events.push_back(std::move(event)); }

    void setState(session::AuthState state) {
        state_ = state;
        states_.add(std::move(state));
    }
    template <class E>
    int count() const {
        int n = 0;
        for (const auto& e : events) n += std::holds_alternative<E>(e) ? 1 : 0;
        return n;
    }

    std::vector<session::AuthEvent> events;

private:
    session::AuthState state_ = session::AuthInitial{};
    Stream<session::AuthState> states_;
};

}  // namespace kavru::test
