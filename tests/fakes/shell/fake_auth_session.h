#pragma once

// The session controller as the router and the shell see it, driven by the
// test: set() publishes a new state; events added are kept.

#include "core/session/auth_state.h"

#include <vector>

namespace kavru::shell::test {

class FakeAuthSession final : public session::AuthSession {
public:
    const session::AuthState& state() const override { return state_; }
    Stream<session::AuthState>& states() override { return states_; }
    void add(session::AuthEvent event) override { events.push_back(std::move(event)); }

    void set(session::AuthState next) {
        state_ = std::move(next);
        states_.add(state_);
    }
    void signIn(const QString& userId, std::optional<QString> userName = std::nullopt) {
        set(session::Authenticated{userId, 1, std::move(userName), false});
    }
    void signOut() { set(session::SignedOut{}); }

    std::vector<session::AuthEvent> events;

private:
    session::AuthState state_ = session::AuthInitial{};
    Stream<session::AuthState> states_;
};

}  // namespace kavru::shell::test
