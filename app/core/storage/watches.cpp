#include "core/storage/watches.h"

namespace kavru::storage::q {

Watch<std::vector<Message>> watchMessagesByConversation(AppDatabase& db, QString conversationId, int64_t limit) {
    return Watch<std::vector<Message>>(
        &db, {QStringLiteral("messages")},
        [conversationId, limit](Conn& c) { return threadWindow(c, conversationId, limit); }, false);
}

Watch<ReactionMap> watchReactions(AppDatabase& db, QString conversationId, int64_t windowSize) {
    return Watch<ReactionMap>(
        &db, {QStringLiteral("message_reactions"), QStringLiteral("messages")},
        [conversationId, windowSize](Conn& c) { return reactionsWindow(c, conversationId, windowSize); }, false);
}

Watch<std::vector<Message>> watchThreadWindow(AppDatabase& db, QString conversationId, std::optional<ThreadKey> upper,
                                              int64_t limit) {
    return Watch<std::vector<Message>>(
        &db, {QStringLiteral("messages")},
        [conversationId, upper, limit](Conn& c) { return threadWindowBefore(c, conversationId, upper, limit); }, false);
}

Watch<ReactionMap> watchThreadReactions(AppDatabase& db, QString conversationId, std::optional<ThreadKey> upper,
                                        int64_t limit) {
    return Watch<ReactionMap>(
        &db, {QStringLiteral("message_reactions"), QStringLiteral("messages")},
        [conversationId, upper, limit](Conn& c) { return reactionsWindowBefore(c, conversationId, upper, limit); },
        false);
}

Watch<int64_t> watchOutboxPendingCount(AppDatabase& db) {
    return Watch<int64_t>(
        &db, {QStringLiteral("outbox")}, [](Conn& c) { return outboxPendingCount(c); }, true);
}

Watch<std::vector<Conversation>> watchConversations(AppDatabase& db) {
    return Watch<std::vector<Conversation>>(
        &db, {QStringLiteral("conversations")}, [](Conn& c) { return orderedConversations(c); }, false);
}

Watch<std::optional<QString>> watchCachedChannelName(AppDatabase& db, QString channelId) {
    return Watch<std::optional<QString>>(
        &db, {QStringLiteral("server_channels")}, [channelId](Conn& c) { return cachedChannelName(c, channelId); },
        true, [](const std::optional<QString>& name) { return name.has_value(); });
}

Watch<std::vector<Friend>> watchFriends(AppDatabase& db) {
    return Watch<std::vector<Friend>>(
        &db, {QStringLiteral("friends")}, [](Conn& c) { return getFriends(c); }, false);
}

Watch<std::vector<FriendRequest>> watchFriendRequests(AppDatabase& db) {
    return Watch<std::vector<FriendRequest>>(
        &db, {QStringLiteral("friend_requests")}, [](Conn& c) { return friendRequests(c); }, false);
}

Watch<int64_t> watchIncomingRequestCount(AppDatabase& db) {
    return Watch<int64_t>(
        &db, {QStringLiteral("friend_requests")}, [](Conn& c) { return incomingRequestCount(c); }, false);
}

Subscription watchSecretChannelUnread(AppDatabase& db, std::function<void()> onChange) {
    return db.changes().listen([onChange = std::move(onChange)](const TableSet& tables) {
        if (tables.count(QStringLiteral("secret_channel_unread"))) onChange();
    });
}

}  // namespace kavru::storage::q
