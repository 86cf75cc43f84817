#include "core/community/community_unread.h"

#include <algorithm>

namespace kavru::community {

CommunityChannelUnread CommunityUnreadStore::entry(const QString& channelId) const {
    const auto it = channels_.find(channelId);
    return it == channels_.end() ? CommunityChannelUnread{} : it->second;
}

bool CommunityUnreadStore::put(const QString& channelId, const CommunityChannelUnread& value) {
    const auto it = channels_.find(channelId);
    if (it != channels_.end() && it->second == value) return false;
    channels_[channelId] = value;
    return true;
}

void CommunityUnreadStore::announce(const QSet<QString>& changed) {
    if (!changed.isEmpty() && !changes_.isClosed()) changes_.add(changed);
}

void CommunityUnreadStore::markRead(const QString& channelId, int64_t messageId) {
    auto e = entry(channelId);
    e.lastRead = e.lastRead ? std::max(*e.lastRead, messageId) : messageId;
    QSet<int64_t> kept;
    for (int64_t id : e.mentionIds) {
        if (id > *e.lastRead) kept.insert(id);
    }
    e.mentionIds = kept;
    if (put(channelId, e)) announce({channelId});
}

void CommunityUnreadStore::arrived(const QString& channelId, int64_t messageId, bool mentionsMe) {
    auto e = entry(channelId);
    if (e.lastRead && *e.lastRead >= messageId) return;
    e.latest = e.latest ? std::max(*e.latest, messageId) : messageId;
    if (mentionsMe) e.mentionIds.insert(messageId);
    if (put(channelId, e)) announce({channelId});
}

void CommunityUnreadStore::deleted(const QString& channelId, int64_t messageId) {
    const auto it = channels_.find(channelId);
    if (it == channels_.end() || !it->second.mentionIds.contains(messageId)) return;
    auto e = it->second;
    e.mentionIds.remove(messageId);
    if (put(channelId, e)) announce({channelId});
}

void CommunityUnreadStore::reconcileServer(const QString& serverId, const std::vector<CommunityChannelPull>& pulls) {
    QSet<QString> changed;
    QSet<QString> pulled;
    for (const auto& pull : pulls) {
        pulled.insert(pull.channelId);
        const auto stored =
            channels_.count(pull.channelId) ? std::optional(channels_.at(pull.channelId)) : std::nullopt;
        CommunityChannelUnread next;
        next.serverId = serverId;
        next.lastRead = pull.lastRead;
        if (stored && stored->lastRead)
            next.lastRead = pull.lastRead ? std::max(*pull.lastRead, *stored->lastRead) : stored->lastRead;
        if (!stored || !stored->latest || pull.knownUpTo >= *stored->latest) {
            next.latest = pull.latest;
        } else {
            next.latest = pull.latest ? std::max(*stored->latest, *pull.latest) : stored->latest;
        }
        if (pull.mentionIds) {
            next.mentionIds = *pull.mentionIds;
            if (stored) {
                for (int64_t id : stored->mentionIds) {
                    if (id > pull.countedUpTo) next.mentionIds.insert(id);
                }
            }
        } else if (stored) {
            next.mentionIds = stored->mentionIds;
        }
        if (next.lastRead) {
            QSet<int64_t> kept;
            for (int64_t id : next.mentionIds) {
                if (id > *next.lastRead) kept.insert(id);
            }
            next.mentionIds = kept;
        }
        if (put(pull.channelId, next)) changed.insert(pull.channelId);
    }
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second.serverId == serverId && !pulled.contains(it->first)) {
            changed.insert(it->first);
            it = channels_.erase(it);
        } else {
            ++it;
        }
    }
    if (!reconciled_.isClosed()) reconciled_.add(serverId);
    announce(changed);
}

void CommunityUnreadStore::retainServers(const QSet<QString>& serverIds) {
    QSet<QString> changed;
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second.serverId && !serverIds.contains(*it->second.serverId)) {
            changed.insert(it->first);
            it = channels_.erase(it);
        } else {
            ++it;
        }
    }
    announce(changed);
}

void CommunityUnreadStore::clear() {
    QSet<QString> changed;
    for (const auto& [id, _] : channels_) changed.insert(id);
    channels_.clear();
    announce(changed);
}

bool channelMessageMentions(const UnreadMessageFacts& m, const MentionIdentity& identity) {
    return tokensMentionMe(m.text, identity) || m.answersUser;
}

bool hasNothingUnread(const ReadPosition& position) {
    return !position.latest || (position.lastRead && *position.lastRead >= *position.latest);
}

CommunityChannelPull settledPull(const ReadPosition& position) {
    const int64_t latest = position.latest.value_or(0);
    return CommunityChannelPull{
        position.channelId, position.lastRead, position.latest, QSet<int64_t>{}, latest, latest};
}

CommunityChannelPull countChannel(const ReadPosition& position,
                                  const std::optional<std::vector<UnreadMessageFacts>>& page, const QString& ownUserId,
                                  const OwnMemberRecord& record) {
    const int64_t positionLatest = position.latest.value_or(0);
    if (!page) {
        return CommunityChannelPull{position.channelId, position.lastRead, position.latest,
                                    std::nullopt,       positionLatest,    positionLatest};
    }
    int64_t latest = positionLatest;
    std::optional<int64_t> newestSeen;
    QSet<int64_t> mentions;
    for (const auto& m : *page) {
        newestSeen = newestSeen ? std::max(*newestSeen, m.id) : m.id;
        if (m.kind != QLatin1String("message") || m.deleted || m.authorId == ownUserId) continue;
        latest = std::max(latest, m.id);
        const bool countable = position.lastRead || !record.joinedAt || m.sentAt > *record.joinedAt;
        if (countable && channelMessageMentions(m, record.identity)) mentions.insert(m.id);
    }
    const std::optional<int64_t> pulledLatest =
        (latest == 0 && !position.latest) ? std::nullopt : std::optional(latest);
    return CommunityChannelPull{position.channelId,
                                position.lastRead,
                                pulledLatest,
                                mentions,
                                std::max(positionLatest, newestSeen.value_or(0)),
                                newestSeen.value_or(positionLatest)};
}

}  // namespace kavru::community
