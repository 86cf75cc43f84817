/*
 * Rebuilds the whole shell state whenever the router, the session or the sources report a change,
 * so no field is patched alone. User actions never write the state: they act on the router or the
 * sources, and the change those report brings the new state back through refresh.
 */
#include "features/shell/shell_cubit.h"

#include "features/shell/shell_rules.h"

namespace kavru::shell {

ShellCubit::ShellCubit(Router& router, session::AuthSession& auth, ShellSources& sources)
    : Cubit(ShellState{}), router_(router), auth_(auth), sources_(sources) {
    emitState(compute());
    subscriptions_ += auth_.states().listen([this](const session::AuthState&) { refresh(); });
    subscriptions_ += sources_.changes().listen([this](const int&) { refresh(); });
    // Connected without a context object, so Qt does not end this with the cubit; onClose and the
    // destructor both disconnect it.
    routerChanges_ = QObject::connect(&router_, &Router::changed, [this] { refresh(); });
}

ShellCubit::~ShellCubit() {
    QObject::disconnect(routerChanges_);
}

ShellState ShellCubit::compute() const {
    ShellState next;
    next.branch = router_.currentBranch();
    if (auto rows = sources_.conversations()) next.chatsBadge = unreadTotal(*rows);
    next.friendsBadge = sources_.friendRequests();
    next.showsServers = sources_.hasServers();
    if (auto servers = sources_.servers()) {
        // The total is taken before the move below empties the list. It does not depend on
        // showsServers, which decides only whether the rows are passed on.
        if (sources_.hasServerBadges()) next.serversBadge = mentionTotal(*servers);
        if (next.showsServers) next.servers = std::move(*servers);
    }
    if (!sources_.hasServerBadges()) {
        for (ShellServer& server : next.servers) server.badge = ServerBadgeKind::none;
    }
    next.selectedServerId = sources_.selectedServerId();
    next.accountLabel = accountLabelOf(auth_.state());
    if (const auto* signedIn = std::get_if<session::Authenticated>(&auth_.state())) next.userId = signedIn->userId;
    return next;
}

void ShellCubit::refresh() {
    if (isClosed()) return;
    emitState(compute());
}

bool ShellCubit::go(int index) {
    if (isClosed() || index < 0 || index >= kShellBranches) return false;
    // With branch 2 current, go(2) answers true only while the router shows the shell; otherwise
    // it is an ordinary switch and answers false.
    const bool reselected = router_.showsShell() && router_.currentBranch() == index;
    router_.goBranch(index, reselected);
    return reselected;
}

void ShellCubit::openServer(const QString& serverId) {
    if (isClosed()) return;
    sources_.selectServer(serverId);
    go(2);
}

void ShellCubit::serverStripCreated() {
    if (isClosed() || !sources_.hasServers()) return;
    sources_.loadServers();
}

void ShellCubit::onClose() {
    subscriptions_.cancelAll();
    QObject::disconnect(routerChanges_);
}

}  // namespace kavru::shell
