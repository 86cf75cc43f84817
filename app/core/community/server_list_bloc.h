#pragma once

// The signed-in user's community servers, one holder for the process. The
// list shows from the local copy at once and is read again from the service
// when asked, after every change of server permissions and after every
// reconnect of the socket; each successful read removes the local data of
// servers the user no longer has. It also leaves and deletes servers.
//
// Reads of the list run one at a time: a read asked for while one runs is
// folded into one more read after it, which every such caller awaits. So an
// older answer never lands after a newer one (it would clear or restore the
// local data of servers by a list the service no longer gives).

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/async/serial_chain.h"
#include "base/async/shared_task.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/community/community_adapters.h"
#include "core/community/community_unread.h"
#include "core/community/server_list_ports.h"
#include "core/community/server_list_state.h"
#include "core/community/server_members.h"
#include "core/social/presence_stores.h"
#include "core/storage/app_database.h"

#include <optional>

namespace kavru::community {

struct ServerListLoadRequested {};
struct ServerListRefreshRequested {
    // Completed when the read this request joined has ended (also on failure).
    std::optional<Completer<void>> done;
};
struct ServerListLeaveRequested {
    QString serverId;
};
struct ServerListDeleteRequested {
    QString serverId;
};
struct ServerListNudged {};

using ServerListEvent = std::variant<ServerListLoadRequested, ServerListRefreshRequested, ServerListLeaveRequested,
                                     ServerListDeleteRequested, ServerListNudged>;

class ServerListBloc final : public Bloc<ServerListState, ServerListEvent>,
                             public ServerMembership,
                             public ServerCreation,
                             public ServerListActions,
                             public LiveServerPermissions {
public:
    // Every reference must outlive the holder.
    ServerListBloc(ServerDirectory& service, storage::AppDatabase& db, ServerPictures& pictures, ChannelMedia& media,
                   social::ServerPermissionsNudge& nudge, SecretServerData& secrets, CommunityUnreadStore& unread);
    ~ServerListBloc() override;

    // The openable server with that id from a fresh read of the service's
    // list, or none. A failure reaches the caller; the state stays.
    QCoro::Task<std::optional<ServerSummary>> memberOf(QString serverId) override;
    // Creates a server; once the service answered, the list is read again.
    // A refusal reaches the caller and changes nothing.
    QCoro::Task<ServerSummary> createServer(QString name) override;
    // Reads the list again; completes when that read has ended.
    QCoro::Task<void> refresh() override;
    void load() override { add(ServerListLoadRequested{}); }
    void leave(QString serverId) override { add(ServerListLeaveRequested{std::move(serverId)}); }
    void remove(QString serverId) override { add(ServerListDeleteRequested{std::move(serverId)}); }
    // The shown row's permissions, or none without a row for the server.
    std::optional<std::optional<Permissions>> permissionsOf(const QString& serverId) const override;

    // How many reads of the list have started (for tests of the folding).
    int readsStarted() const { return readsStarted_; }

private:
    QCoro::Task<> onLoad();
    QCoro::Task<> onRefresh(std::optional<Completer<void>> done);
    QCoro::Task<> onLeaveOrDelete(QString serverId, bool deleting);
    QCoro::Task<> onNudged();

    // Joins the read waiting for its turn, or queues one.
    QCoro::Task<void> sync();
    QCoro::Task<void> syncOnce();
    QCoro::Task<std::vector<ServerRow>> cachedRows();
    // Publishes the rows to keep with the failure.
    QCoro::Task<void> publishFailure(std::exception_ptr failure);
    void nudged();
    void onClose() override;

    ServerDirectory& service_;
    storage::AppDatabase& db_;
    ServerPictures& pictures_;
    ChannelMedia& media_;
    SecretServerData& secrets_;
    CommunityUnreadStore& unread_;
    SerialChain reads_;
    // The read that waits for the running one, joined by later requests.
    std::optional<SharedTask<void>> queued_;
    bool queuedWaiting_ = false;
    int readsStarted_ = 0;
    Subscription changes_;
    Subscription reconnects_;
    Lifetime lifetime_;
};

}  // namespace kavru::community
