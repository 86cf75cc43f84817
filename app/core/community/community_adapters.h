#pragma once

// The sync services' ports over the real network layer: one adapter per
// port interface, each holding references to the network objects of the
// signed-in client (they must outlive the adapter).
//
// Building them (the composition owns every object named here):
//
//   auto api = std::make_shared<ApiClient>(http);
//   FriendApi friendApi(api);  UserApi userApi(api);  kavru::BlockApi blockApi(api);
//   ServerApi serverApi(api);  ChannelApi channelApi(api);  ReadPositionApi positions(api);
//   WindowStateSource window;                       // focused until the lifecycle service exists
//
//   ApiFriendsSyncPorts friendsPorts(ws, friendApi, userApi, tokenStorage);
//   ApiBlockApi blockPorts(blockApi);               // -> BlockList(db, blockPorts, clock)
//   WsPresencePorts presencePorts(ws, window);      // -> PresenceReporter, FriendPresenceSync
//   ApiCommunityUnreadPorts unreadPorts(ws, serverApi, positions, channelApi, sessionTokens, window);
//   ApiSecretNoticePorts noticePorts(db, sessionTokens, senderKeyManager, serverApi, userApi, drafts);
//
// `ws` is the session's WsManager, `tokenStorage` its TokenStorage and
// `sessionTokens` the SessionTokens over it (TokenStorageTokens). The parts
// owned by subsystems not built yet (the picture directory, the lifecycle
// service, the notification router, the media store) are std::function
// hooks; each adapter's hooks say what an unset hook does.

#include "base/async/lifetime.h"
#include "base/async/shared_task.h"
#include "base/stream/observable.h"
#include "core/network/channel_api.h"
#include "core/network/friend_api.h"
#include "core/network/server_api.h"
#include "core/network/user_api.h"
#include "core/network/ws_manager.h"
#include "core/storage/queries.h"
#include "core/community/community_unread_sync.h"
#include "core/social/social_adapters.h"
#include "core/community/secret_notices.h"

#include <QSet>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kavru {
class DraftStore;
class SessionTokens;
class TokenStorage;
namespace crypto {
class SenderKeyManager;
}
namespace storage {
class AppDatabase;
}
}  // namespace kavru

namespace kavru::sync {

// ---------------------------------------------------------------- mappings

ReadPosition readPositionOf(const ChannelReadPosition& position);
// The kind's wire name: "message", "bot_added", "read_all_on", else "unknown".
QString channelMessageKindName(ChannelMessageKind kind);
// `ownUserId` decides whether the message answers the user.
UnreadMessageFacts unreadFactsOf(const ChannelMessage& message, const QString& ownUserId);
// The user's record among a server's members; none when not listed.
std::optional<OwnMemberRecord> ownMemberRecordOf(const std::vector<ServerMember>& members, const QString& ownUserId);
// The cached row of a fetched channel: kind name, permissions joined by ","
// and, with a reader list, the readers, revision, reader flag and moderators.
storage::CachedChannel cachedChannelOf(const ChannelSummary& channel);

// ------------------------------------------------- server-channel unread

// Servers, read positions, history pages and rosters from the service; the
// socket's states and events. Every request failure answers none. The own
// user id is read from the session's items once per session. One roster
// read per server runs at a time; callers meanwhile share it.
//
// A live message's "answers the user" is decided when it is read, with the
// own user id already known: the adapter reads it as soon as the unread
// sync subscribes, so only a message arriving before that first read (or
// right after a new sign-in) is taken as answering nobody.
class ApiCommunityUnreadPorts final : public CommunityUnreadPorts {
public:
    struct Hooks {
        // Whether the channel is on screen; unset: never.
        std::function<bool(const QString&)> isViewingChannel;
        // The window state confirmed with the window; unset: the source's state.
        std::function<QCoro::Task<WindowState>()> confirmedWindowState;
    };

    static constexpr int kHistoryPage = 100;

    ApiCommunityUnreadPorts(WsManager& ws, ServerApi& servers, ReadPositionApi& positions, ChannelApi& channels,
                            SessionTokens& tokens, WindowStateSource& window, Hooks hooks = {});

    bool socketConnected() const override;
    Subscription onConnected(std::function<void()> listener) override;
    Subscription onEvent(std::function<void(const WsEvent&)> listener) override;
    QCoro::Task<std::optional<QStringList>> openServers() override;
    QCoro::Task<std::optional<std::vector<ReadPosition>>> readPositions(QString serverId) override;
    QCoro::Task<std::optional<std::vector<UnreadMessageFacts>>> historyAfter(QString channelId,
                                                                             std::optional<int64_t> after) override;
    QCoro::Task<std::optional<OwnMemberRecord>> ownMember(QString serverId) override;
    QCoro::Task<QString> ownUserId() override;
    QCoro::Task<bool> viewingFocused(QString channelId) override;
    std::optional<LiveChannelMessage> readChannelMessage(const Json& payload) override;

private:
    QCoro::Task<std::optional<OwnMemberRecord>> readRoster(QString serverId);
    void warmOwnUserId();

    WsManager& ws_;
    ServerApi& servers_;
    ReadPositionApi& positions_;
    ChannelApi& channels_;
    SessionTokens& tokens_;
    WindowStateSource& window_;
    Hooks hooks_;
    std::optional<QString> ownId_;  // for the session generation below
    int64_t ownIdGeneration_ = -1;
    std::map<QString, SharedTask<std::optional<OwnMemberRecord>>> rosterReads_;
    Lifetime lifetime_;
};

// ------------------------------------------------- secret-channel notices

// The own user id, the sender keys, the channel-list refetch, the local
// clear of a channel and the names of users for reader notices.
//
// Until the picture directory exists, names come from its stored table,
// then the server's roster, then one profile lookup per user still unnamed;
// what the roster and lookups give is used, not stored.
class ApiSecretNoticePorts final : public SecretNoticePorts {
public:
    struct Hooks {
        // Removes the channel's attachment files from the media store; unset: nothing.
        std::function<QCoro::Task<void>(QString)> removeChannelMedia;
        // Prunes the local media of channels a refetch no longer lists; unset: nothing.
        std::function<QCoro::Task<void>(QSet<QString>)> pruneChannelMedia;
        // The local clear a refetch applies to a secret channel it no longer
        // lists; unset: clearChannel. The composition points it at
        // SecretNotices::localClear so reader rows being prepared are dropped.
        std::function<QCoro::Task<void>(QString)> localClear;
    };

    ApiSecretNoticePorts(storage::AppDatabase& db, SessionTokens& tokens, crypto::SenderKeyManager& senderKeys,
                         ServerApi& servers, UserApi& users, DraftStore& drafts, Hooks hooks = {});

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    QCoro::Task<std::optional<QString>> ownUserId() override;
    void forgetDevicesOf(const QString& userId) override;
    QCoro::Task<void> mustRenew(QString channelId) override;
    // Completes once the server's channel list was fetched and stored at
    // least once after the call; asks while one runs cause one more fetch.
    // Never fails.
    QCoro::Task<void> refetchChannels(QString serverId) override;
    // The draft, the media files, then every row, key and count of the channel.
    QCoro::Task<void> clearChannel(QString channelId) override;
    QCoro::Task<std::map<QString, NoticeName>> namesOf(QString serverId, QStringList userIds) override;

private:
    QCoro::Task<void> refetchLoop(QString serverId);
    QCoro::Task<void> fetchChannels(QString serverId);
    QCoro::Task<std::vector<ServerMember>> roster(QString serverId);
    QCoro::Task<std::vector<ServerMember>> readRoster(QString serverId);

    storage::AppDatabase& db_;
    SessionTokens& tokens_;
    crypto::SenderKeyManager& senderKeys_;
    ServerApi& servers_;
    UserApi& users_;
    DraftStore& drafts_;
    Hooks hooks_;
    std::map<QString, SharedTask<void>> refetches_;
    QSet<QString> askedAgain_;
    std::map<QString, SharedTask<std::vector<ServerMember>>> rosterLoads_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
