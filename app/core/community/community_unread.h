#pragma once

// Unread state of server text channels, in memory: the read position, the
// newest message that counts, and the unread messages that mention the
// user. Every change is announced.

#include "base/stream/stream.h"
#include "core/messages/mention_tokens.h"

#include <QDateTime>

#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kavru::community {

struct CommunityChannelUnread {
    std::optional<QString> serverId;
    std::optional<int64_t> lastRead;
    std::optional<int64_t> latest;
    QSet<int64_t> mentionIds;

    bool operator==(const CommunityChannelUnread&) const = default;
    int mentionCount() const { return static_cast<int>(mentionIds.size()); }
    bool isUnread() const { return latest && (!lastRead || *latest > *lastRead); }
};

struct CommunityChannelPull {
    QString channelId;
    std::optional<int64_t> lastRead;
    std::optional<int64_t> latest;
    std::optional<QSet<int64_t>> mentionIds;  // none: could not be counted
    int64_t knownUpTo = 0;
    int64_t countedUpTo = 0;
};

class CommunityUnreadStore {
public:
    const std::map<QString, CommunityChannelUnread>& channels() const { return channels_; }
    CommunityChannelUnread entry(const QString& channelId) const;

    void markRead(const QString& channelId, int64_t messageId);
    void arrived(const QString& channelId, int64_t messageId, bool mentionsMe);
    void deleted(const QString& channelId, int64_t messageId);
    void reconcileServer(const QString& serverId, const std::vector<CommunityChannelPull>& pulls);
    void retainServers(const QSet<QString>& serverIds);
    void clear();

    Stream<QSet<QString>>& changes() { return changes_; }
    Stream<QString>& reconciled() { return reconciled_; }

private:
    // Stores when different; answers whether it changed.
    bool put(const QString& channelId, const CommunityChannelUnread& value);
    void announce(const QSet<QString>& changed);

    std::map<QString, CommunityChannelUnread> channels_;
    Stream<QSet<QString>> changes_;
    Stream<QString> reconciled_;
};

}  // namespace kavru::community

namespace kavru::community {

struct ReadPosition {
    QString channelId;
    std::optional<int64_t> lastRead;
    std::optional<int64_t> latest;
};

// What the unread counting reads of one channel message.
struct UnreadMessageFacts {
    int64_t id = 0;
    QString kind;  // "message" counts
    bool deleted = false;
    QString authorId;
    QString text;
    QDateTime sentAt;
    bool answersUser = false;  // a reply to one of the user's messages
};

// The user in one server: mention identity and join time.
struct OwnMemberRecord {
    MentionIdentity identity;
    std::optional<QDateTime> joinedAt;
};

bool channelMessageMentions(const UnreadMessageFacts& m, const MentionIdentity& identity);

// The pull of a channel with nothing unread.
CommunityChannelPull settledPull(const ReadPosition& position);
// The pull of an unread channel from the page of at most 100 messages after
// its read position; `page` none: the history request failed.
CommunityChannelPull countChannel(const ReadPosition& position,
                                  const std::optional<std::vector<UnreadMessageFacts>>& page, const QString& ownUserId,
                                  const OwnMemberRecord& record);
bool hasNothingUnread(const ReadPosition& position);

}  // namespace kavru::community
