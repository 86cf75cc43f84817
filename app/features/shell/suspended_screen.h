/*
 * Gives QML the suspension reason and the sign-out flag, both read straight from the cubit, and
 * passes a sign-out request back to it.
 */
#pragma once

// The suspended page as QML sees it.

#include "base/state/state_facade.h"
#include "features/shell/suspended_cubit.h"

namespace kavru::shell {

class SuspendedFacade final : public StateFacade {
    Q_OBJECT
    Q_PROPERTY(QString reason READ reason NOTIFY stateChanged)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY stateChanged)

public:
    explicit SuspendedFacade(SuspendedCubit& cubit, QObject* parent = nullptr);

    QString reason() const { return cubit_.state().reason; }
    bool signingOut() const { return cubit_.state().signingOut; }

    Q_INVOKABLE void signOut() { cubit_.signOut(); }

private:
    // Held by reference, so the cubit must outlive the facade.
    SuspendedCubit& cubit_;
};

}  // namespace kavru::shell
