#pragma once

// The sync services' ports over the real network layer: one adapter per
// port interface, each holding references to the network objects of the
// signed-in client (they must outlive the adapter).
//
// `ws` is the session's WsManager and `sessionTokens` the SessionTokens over
// its TokenStorage; the window, the server screens and the channel media
// are the areas' own faces.

#include "base/async/lifetime.h"
#include "base/async/shared_task.h"
#include "base/stream/observable.h"
#include "core/network/channel_api.h"
#include "core/network/friend_api.h"
#include "core/network/server_api.h"
#include "core/network/socket_events.h"
#include "core/network/user_api.h"
#include "core/network/ws_manager.h"
#include "core/storage/queries.h"
#include "core/community/community_unread_sync.h"
#include "core/social/social_adapters.h"
#include "core/community/secret_notices.h"
#include "core/community/server_screens.h"
#include "core/social/window_states.h"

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

namespace kavru::community {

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
    static constexpr int kHistoryPage = 100;

    ApiCommunityUnreadPorts(WsManager& ws, SocketEvents& events, ServerApi& servers, ReadPositionApi& positions,
                            ChannelApi& channels, SessionTokens& tokens, social::WindowStates& window,
                            ServerScreens& screens);

    bool socketConnected() const override;
    Subscription onConnected(std::function<void()> listener) override;
    Subscription onChannelEvent(std::function<void(const CommunityEvent&)> listener) override;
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
    SocketEvents& events_;
    ServerApi& servers_;
    ReadPositionApi& positions_;
    ChannelApi& channels_;
    SessionTokens& tokens_;
    social::WindowStates& window_;
    ServerScreens& screens_;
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
    ApiSecretNoticePorts(storage::AppDatabase& db, SessionTokens& tokens, crypto::SenderKeyManager& senderKeys,
                         ServerApi& servers, UserApi& users, DraftStore& drafts, ChannelMedia& media);

    QCoro::Task<std::optional<QString>> ownUserId() override;
    void forgetDevicesOf(const QString& userId) override;
    QCoro::Task<void> mustRenew(QString channelId) override;
    // Completes once the server's channel list was fetched and stored at
    // least once after the call; asks while one runs cause one more fetch.
    // Never fails.
    QCoro::Task<void> refetchChannels(QString serverId) override;
    // The draft, the media files, then every row, key and count of the
    // channel; a refetch clears the secret channels it no longer lists.
    QCoro::Task<void> clearChannel(QString channelId) override;
    int64_t clearCount(const QString& channelId) const override;
    // Clears locally every cached secret channel of the server whose id is
    // not among `channelIds` (the channel list a screen or a refetch got).
    QCoro::Task<void> clearChannelsOutside(QString serverId, QSet<QString> channelIds);
    // Clears locally every cached secret channel whose server is not among
    // `serverIds` (the servers the user is still in).
    QCoro::Task<void> clearServersOutside(QSet<QString> serverIds);
    // Whether any secret channel of the server is cached.
    QCoro::Task<bool> cachesSecretChannelsOf(QString serverId);
    QCoro::Task<std::map<QString, NoticeName>> namesOf(QString serverId, QStringList userIds) override;

private:
    QCoro::Task<void> refetchLoop(QString serverId);
    QCoro::Task<void> fetchChannels(QString serverId);
    // Clears the cached secret channels the predicate picks by id and server.
    QCoro::Task<void> clearSecretChannelsWhere(std::function<bool(const QString& id, const QString& serverId)> pick);
    QCoro::Task<std::vector<ServerMember>> roster(QString serverId);
    QCoro::Task<std::vector<ServerMember>> readRoster(QString serverId);

    storage::AppDatabase& db_;
    SessionTokens& tokens_;
    crypto::SenderKeyManager& senderKeys_;
    ServerApi& servers_;
    UserApi& users_;
    DraftStore& drafts_;
    ChannelMedia& media_;
    std::map<QString, int64_t> clears_;
    std::map<QString, SharedTask<void>> refetches_;
    QSet<QString> askedAgain_;
    std::map<QString, SharedTask<std::vector<ServerMember>>> rosterLoads_;
    Lifetime lifetime_;
};

}  // namespace kavru::community
