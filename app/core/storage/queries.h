#pragma once

// The query families of the local database as synchronous functions over a
// connection. They run on the database worker, inside the caller's
// transaction closure when there is one (`AppDatabase::transaction`), so
// several of them can be combined atomically. One alone is awaited as
// `db.run(q::name, args...)`; the watched ones are in watches.h.

#include "core/storage/rows.h"
#include "core/storage/sql.h"

#include <QSet>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kavru::storage {

// The status to store when `proposed` is offered for a row at `current`:
// the larger of the two when both lie in 0..3, otherwise `current`.
int64_t advanceDeliveryStatus(int64_t current, int64_t proposed);

// ----------------------------------------------------------------- records

struct UnreadTail {
    int64_t blocked = 0;
    std::vector<Message> messages;
};

struct ReactionTally {
    QString emoji;
    QStringList reactorIds;
    std::optional<int64_t> count;
    std::optional<bool> mine;

    bool named() const { return !count || *count == reactorIds.size(); }
    bool isMine(const QString& ownUserId) const { return mine ? *mine : reactorIds.contains(ownUserId); }
    bool operator==(const ReactionTally&) const = default;
    QString toString() const;
};
size_t qHash(const ReactionTally& t, size_t seed = 0);

// Message id → its tallies, in the order of each message's first reaction.
using ReactionMap = std::vector<std::pair<QString, std::vector<ReactionTally>>>;

// A message's place in thread order: its time, then its insertion order.
struct ThreadKey {
    int64_t createdAtMs = 0;
    int64_t rowid = 0;
    bool operator==(const ThreadKey&) const = default;
};

struct WaitingReaction {
    DateTime at;
    QString emoji;
    QString reactorId;
    Message target;
    bool operator==(const WaitingReaction&) const = default;
};

struct CachedServer {
    QString id;
    QString role;
    DateTime createdAt;
    QString name;
    std::optional<QString> permissions;
    bool operator==(const CachedServer&) const = default;
};

struct CachedChannel {
    QString id;
    QString kind;
    int64_t position = 0;
    QString name;
    std::optional<QString> permissions;
    std::optional<QString> readers;
    std::optional<int64_t> readerRevision;
    std::optional<bool> isReader;
    std::optional<QString> moderators;
    bool operator==(const CachedChannel&) const = default;
};

struct CachedRole {
    QString id;
    QString name;
    std::optional<int64_t> color;
    int64_t position = 0;
    QString permissions;
    bool displaySeparately = false;
    bool mentionable = false;
    bool isEveryone = false;
    bool operator==(const CachedRole&) const = default;
};

struct ForwardChannelDest {
    QString channelId;
    QString serverId;
    std::optional<QString> channelName;
    std::optional<QString> serverName;
    std::optional<QString> permissions;
    bool isSecret = false;
    bool operator==(const ForwardChannelDest&) const = default;
};

struct ChannelPlace {
    std::optional<QString> channelName;
    std::optional<QString> serverName;
    bool operator==(const ChannelPlace&) const = default;
};

struct BlockedUserRow {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    DateTime blockedAt;
    bool operator==(const BlockedUserRow&) const = default;
};

struct SecretChannelReaders {
    QStringList readers;
    int64_t revision = 0;
    bool operator==(const SecretChannelReaders&) const = default;
};

struct SecretChannel {
    QString channelId;
    QStringList readers;
    QString serverId;
    bool operator==(const SecretChannel&) const = default;
};

struct UnreadCounts {
    int64_t mentions = 0;
    int64_t unread = 0;
    bool operator==(const UnreadCounts&) const = default;
};

struct ChannelUnread {
    QString channelId;
    UnreadCounts counts;
    QString serverId;
    bool operator==(const ChannelUnread&) const = default;
};

struct FaceNames {
    bool deleted = false;
    std::optional<QString> displayName;
    std::optional<QString> username;
    bool operator==(const FaceNames&) const = default;
};

struct FaceRow {
    bool deleted = false;
    std::optional<QString> displayName;
    std::optional<int64_t> lookedUpAt;
    QString source;
    std::optional<QString> stamp;
    std::optional<QString> username;
    bool operator==(const FaceRow&) const = default;
};

namespace q {

// Trims; empty after trimming gives nothing.
std::optional<QString> blankToNull(const std::optional<QString>& text);

// ---------------------------------------------------------------- messages
QString threadOrder(bool newestFirst = false);
// A sub-select of the conversation's message ids with one "?" for the id.
QString idsIn(std::optional<int64_t> limit = std::nullopt);

int64_t insertMessage(Conn& c, MessagesCompanion m, int64_t nowMs);
std::optional<Message> messageById(Conn& c, const QString& id);
int64_t deleteMessage(Conn& c, const QString& id);
void setMessageDeliveryStatus(Conn& c, const QString& id, int64_t status);
void advanceMessageDeliveryStatus(Conn& c, const QString& id, int64_t proposed);
void applyDeliveredWatermark(Conn& c, const QString& conversationId, const QString& senderId, const DateTime& at);
void applyReadWatermark(Conn& c, const QString& conversationId, const QString& senderId, const DateTime& at);
int64_t setMessageServerStamp(Conn& c, const QString& id, const DateTime& at);
// The thread window: the newest `limit` rows, answered oldest first.
std::vector<Message> threadWindow(Conn& c, const QString& conversationId, int64_t limit);
std::optional<int64_t> threadDepthOf(Conn& c, const QString& conversationId, const QString& messageId);
// Keyset pages of a thread. `upper` bounds a window from above (inclusive;
// none: the newest row); the window holds at most `limit` rows at or older
// than it, answered oldest first.
std::vector<Message> threadWindowBefore(Conn& c, const QString& conversationId, const std::optional<ThreadKey>& upper,
                                        int64_t limit);
std::optional<ThreadKey> threadKeyOf(Conn& c, const QString& conversationId, const QString& messageId);
// The key of the `count`-th row newer than `from`; none when fewer are newer.
std::optional<ThreadKey> threadKeyNewerBy(Conn& c, const QString& conversationId, const ThreadKey& from, int64_t count);
// The rows from `from` up to `upper` (both inclusive; none: the newest).
int64_t threadSpan(Conn& c, const QString& conversationId, const ThreadKey& from,
                   const std::optional<ThreadKey>& upper);
// The newest message of one sender in a thread.
std::optional<Message> newestMessageFrom(Conn& c, const QString& conversationId, const QString& senderId);
std::optional<std::vector<Message>> messageWithRowsBefore(Conn& c, const QString& conversationId,
                                                          const QString& messageId, int64_t count);
std::optional<DateTime> latestMessageCreatedAt(Conn& c, const QString& conversationId);
std::map<QString, Message> latestMessages(Conn& c);
std::vector<Message> recentIncomingMessages(Conn& c, const QString& conversationId, const QString& ownUserId);
UnreadTail unreadFromOthers(Conn& c, const QString& conversationId, const QString& ownUserId, int64_t lineLimit,
                            int64_t unreadCount);
void updateConversationOnNewMessage(Conn& c, const QString& conversationId, const DateTime& at, bool countsAsUnread);
int64_t uncountConversationMessage(Conn& c, const QString& conversationId);
void resetUnreadCount(Conn& c, const QString& conversationId, int64_t nowMs);
void markMessageConsumed(Conn& c, const QString& messageId, const DateTime& at);
bool isMessageConsumed(Conn& c, const QString& messageId);

// --------------------------------------------------------------- reactions
std::vector<WaitingReaction> waitingReactions(Conn& c, const QString& conversationId, const QString& ownUserId,
                                              int64_t limit, bool fromBlockedOnly = false);
void markReactionWaiting(Conn& c, const QString& messageId, const QString& reactorId, const QString& emoji,
                         int64_t nowMs);
std::vector<ReactionTally> reactionsOf(Conn& c, const QString& messageId);
ReactionMap reactionsWindow(Conn& c, const QString& conversationId, int64_t windowSize);
// The tallies of the rows of `threadWindowBefore` with the same bounds.
ReactionMap reactionsWindowBefore(Conn& c, const QString& conversationId, const std::optional<ThreadKey>& upper,
                                  int64_t limit);
ReactionMap talliesByMessage(const std::vector<MessageReaction>& rows);

// -------------------------------------------------- conversations, outbox
void enqueueOutbox(Conn& c, const OutboxCompanion& row);
void dequeueOutbox(Conn& c, const QString& id);
std::vector<OutboxData> listPendingOutbox(Conn& c);
void markOutboxFailed(Conn& c, const QString& id);
int64_t outboxPendingCount(Conn& c);
bool insertConversationIfAbsent(Conn& c, const ConversationsCompanion& row);
std::vector<Conversation> orderedConversations(Conn& c);
std::optional<Conversation> conversationById(Conn& c, const QString& conversationId);
QSet<QString> conversationUserIds(Conn& c);
bool conversationPredatesDevice(Conn& c, const QString& conversationId);
void markConversationsPredateDevice(Conn& c, const QStringList& conversationIds);
void setBootstrapPredatesPending(Conn& c, bool pending);
bool bootstrapPredatesPending(Conn& c);

// ------------------------------------------------ server, channel, role caches
QSet<QString> replaceServers(Conn& c, const std::vector<CachedServer>& servers);
std::vector<CachedServer> cachedServers(Conn& c);
QSet<QString> replaceChannels(Conn& c, const QString& serverId, const std::vector<CachedChannel>& channels);
QSet<QString> cachedChannelIdsOf(Conn& c, const QString& serverId);
std::vector<CachedChannel> cachedChannels(Conn& c, const QString& serverId);
std::optional<QString> cachedChannelName(Conn& c, const QString& channelId);
std::optional<ChannelPlace> channelPlace(Conn& c, const QString& channelId);
QSet<QString> serversWithCachedChannels(Conn& c);
std::vector<ForwardChannelDest> forwardChannelDestinations(Conn& c);
void replaceRoles(Conn& c, const QString& serverId, const std::vector<CachedRole>& roles);
std::vector<CachedRole> cachedRoles(Conn& c, const QString& serverId);

// ------------------------------------------- friends, requests, blocks, audio
void replaceFriends(Conn& c, const std::vector<FriendsCompanion>& rows);
void upsertFriend(Conn& c, const FriendsCompanion& row);
void deleteFriend(Conn& c, const QString& userId);
std::optional<Friend> friendById(Conn& c, const QString& userId);
std::vector<Friend> getFriends(Conn& c);
int64_t friendCount(Conn& c);
void replaceFriendRequests(Conn& c, const std::vector<FriendRequestsCompanion>& rows);
void upsertFriendRequest(Conn& c, const FriendRequestsCompanion& row);
void deleteFriendRequest(Conn& c, const QString& userId);
std::optional<FriendRequest> friendRequestById(Conn& c, const QString& userId);
std::vector<FriendRequest> friendRequests(Conn& c);  // newest first
int64_t incomingRequestCount(Conn& c);
void replaceBlockedUsers(Conn& c, const std::vector<BlockedUserRow>& rows, const QSet<QString>& untouched);
void upsertBlockedUser(Conn& c, const BlockedUserRow& row);
void deleteBlockedUser(Conn& c, const QString& userId);
std::vector<BlockedUserRow> listBlockedUsers(Conn& c);
bool isUserBlocked(Conn& c, const QString& userId);
std::vector<UserAudioPref> allUserAudioPrefs(Conn& c);
void upsertUserAudioPref(Conn& c, const UserAudioPrefsCompanion& row);

// ------------------------------------------------------- wipe and sweep
// `sparePrekeys` keeps the weekly and one-time prekey tables.
void wipeLocalData(Conn& c, bool sparePrekeys = false);
// Deletes aged encryption state; cut-offs from `nowMs`.
void sweepSavedState(Conn& c, int64_t nowMs);

// ---------------------------------------------- secret channels and counts
std::vector<SecretChannel> cachedSecretChannels(Conn& c);
std::optional<SecretChannelReaders> cachedSecretChannelList(Conn& c, const QString& channelId);
std::optional<QStringList> cachedSecretChannelReaders(Conn& c, const QString& channelId);
void updateSecretChannelReaders(Conn& c, const QString& channelId, const QStringList& readers, int64_t revision,
                                std::optional<bool> isReader);
bool moderates(Conn& c, const QString& scopeId, const QString& userId);
void clearSecretChannel(Conn& c, const QString& channelId);
void deleteScopeKeys(Conn& c, const QString& scopeId);
UnreadCounts secretChannelUnread(Conn& c, const QString& channelId);
void bumpSecretChannelUnread(Conn& c, const QString& channelId, bool mentioned);
void uncountSecretChannelMessage(Conn& c, const QString& channelId, bool mentioned);
void clearSecretChannelUnread(Conn& c, const QString& channelId);
std::vector<ChannelUnread> secretChannelUnreadByServer(Conn& c);

// --------------------------------------- faces, avatar stamps, devices
void upsertFaceDirectoryRow(Conn& c, const QString& kind, const QString& id, const std::optional<QString>& displayName,
                            const QString& source, const std::optional<QString>& stamp,
                            const std::optional<QString>& username, std::optional<int64_t> lookedUpAt);
void upsertFaceDirectoryNames(Conn& c, const QString& kind, const QString& id,
                              const std::optional<QString>& displayName, const std::optional<QString>& username);
void setFaceDirectoryOwnNames(Conn& c, const QString& ownUserId, const std::optional<QString>& displayName,
                              const std::optional<QString>& username);
void markFaceDirectoryDeleted(Conn& c, const QString& userId);
std::map<QString, FaceNames> faceDirectoryNames(Conn& c, const QString& kind, const QStringList& ids);
std::optional<FaceRow> faceDirectoryRow(Conn& c, const QString& kind, const QString& id);
QSet<QString> faceDirectoryIds(Conn& c, const QString& kind);
void deleteFaceDirectoryLookupsBefore(Conn& c, int64_t cutoffMs);
void setAvatarCacheHash(Conn& c, const QString& kind, const QString& id, const QString& stamp);
std::optional<QString> avatarCacheHash(Conn& c, const QString& kind, const QString& id);
void deleteAvatarCacheRow(Conn& c, const QString& kind, const QString& id);
QSet<QString> avatarCacheIds(Conn& c, const QString& kind);
QSet<int64_t> learnDevices(Conn& c, const QString& userId, const std::vector<int64_t>& deviceIds);
QSet<int64_t> knownDevices(Conn& c, const QString& userId);
int64_t highestDeviceSeen(Conn& c, const QString& userId);
bool raiseHighestDeviceSeen(Conn& c, const QString& userId, int64_t deviceId);
void bumpHighestDeviceSeen(Conn& c, const QString& userId, int64_t deviceId);
void setPendingDeviceBanner(Conn& c, bool pending);
bool pendingDeviceBanner(Conn& c);

// The most parameters one statement of `faceDirectoryNames` binds.
inline constexpr int kMaxIdsPerStatement = 500;

}  // namespace q
}  // namespace kavru::storage
