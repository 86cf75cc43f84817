/*
 * Passes the calls of the server list and the join flow on to the network and notice objects, one
 * awaited call per method, with results and exceptions handed through unchanged. Arguments are
 * taken by value and so stay in the coroutine's frame until the call ends. The adapters own
 * nothing: the wrapped object must outlive them.
 */
#include "core/community/server_list_ports.h"

#include "core/community/community_adapters.h"

namespace kavru::community {

QCoro::Task<std::vector<ServerSummary>> ApiServerDirectory::listServers() {
    auto listing = api_.listServers();
    co_return co_await std::move(listing);
}

QCoro::Task<ServerSummary> ApiServerDirectory::createServer(QString name) {
    auto creating = api_.createServer(name);
    co_return co_await std::move(creating);
}

QCoro::Task<void> ApiServerDirectory::leaveServer(QString serverId) {
    auto leaving = api_.leaveServer(serverId);
    co_await std::move(leaving);
}

QCoro::Task<void> ApiServerDirectory::deleteServer(QString serverId) {
    auto deleting = api_.deleteServer(serverId);
    co_await std::move(deleting);
}

// The ids are the servers to keep, not those to clear.
QCoro::Task<void> NoticeSecretServerData::clearServersOutside(QSet<QString> serverIds) {
    auto clearing = ports_.clearServersOutside(std::move(serverIds));
    co_await std::move(clearing);
}

QCoro::Task<ServerInvitePreview> ApiServerInvites::preview(QString typedCode) {
    auto asking = api_.preview(typedCode);
    co_return co_await std::move(asking);
}

QCoro::Task<ServerJoinResult> ApiServerInvites::redeem(QString typedCode) {
    auto redeeming = api_.redeem(typedCode);
    co_return co_await std::move(redeeming);
}

}  // namespace kavru::community
