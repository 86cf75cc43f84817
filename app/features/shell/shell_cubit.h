#pragma once

// The signed-in shell's holder: the current destination, the badges, the
// account label and the rail's servers, and the one way every control
// changes the destination.

#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/session/auth_state.h"
#include "features/shell/router.h"
#include "features/shell/shell_ports.h"
#include "features/shell/shell_state.h"

#include <QMetaObject>

namespace kavru::shell {

class ShellCubit final : public Cubit<ShellState> {
public:
    ShellCubit(Router& router, session::AuthSession& auth, ShellSources& sources);
    ~ShellCubit() override;

    // Switches to destination `index`; pressing the current one again sends
    // its branch back to its first page. Answers whether it was re-selected.
    bool go(int index);
    // A server tile: the server is selected in the workspace, then Servers.
    void openServer(const QString& serverId);
    // The rail's server strip was created: the list loads or refreshes.
    void serverStripCreated();

private:
    void onClose() override;
    ShellState compute() const;
    void refresh();

    Router& router_;
    session::AuthSession& auth_;
    ShellSources& sources_;
    SubscriptionBag subscriptions_;
    QMetaObject::Connection routerChanges_;
};

}  // namespace kavru::shell
