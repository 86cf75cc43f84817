#pragma once

// The facade of one form: it owns the form's holder (closing it when the
// screen goes) and sees each new state beside the one before, so it reacts
// once to each new refusal or outcome.

#include "base/state/state_holder.h"
#include "features/account/account_facade.h"

#include <memory>
#include <utility>

namespace kavru::account {

template <class Holder>
class FormFacade : public AccountFacade {
public:
    using State = typename Holder::State;

    FormFacade(std::unique_ptr<Holder> holder, ThemeController& theme, AccountNavigator& navigator,
               QObject* parent = nullptr)
        : AccountFacade(theme, navigator, parent), holder_(std::move(holder)), last_(holder_->state()) {
        follow<State>(*holder_, [this](const State& next) {
            const State previous = std::exchange(last_, next);
            onState(previous, next);
        });
    }
    ~FormFacade() override {
        stopFollowing();
        holder_->close();
    }

protected:
    // Every new state, after the one before it.
    virtual void onState(const State& previous, const State& next) = 0;

    Holder& holder() const { return *holder_; }
    const State& state() const { return holder_->state(); }

private:
    std::unique_ptr<Holder> holder_;
    State last_;
};

// The live wait's text, or nothing without a wait.
inline QString liveWait(const std::optional<WaitLine>& wait, int64_t remaining) {
    return wait ? waitText(*wait, remaining) : QString();
}

}  // namespace kavru::account
