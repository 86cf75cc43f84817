#pragma once

// The watched queries of the query families: each runs when first listened
// to and again after every announced change of a table it reads.

#include "core/storage/app_database.h"

#include <functional>
#include <optional>
#include <vector>

namespace kavru::storage::q {

// The thread window (`threadWindow`) of a conversation.
Watch<std::vector<Message>> watchMessagesByConversation(AppDatabase& db, QString conversationId, int64_t limit);
// The tallies of the messages in the newest `windowSize` rows of a conversation.
Watch<ReactionMap> watchReactions(AppDatabase& db, QString conversationId, int64_t windowSize);
// A keyset-bounded thread window (`threadWindowBefore`) and its tallies.
Watch<std::vector<Message>> watchThreadWindow(AppDatabase& db, QString conversationId, std::optional<ThreadKey> upper,
                                              int64_t limit);
Watch<ReactionMap> watchThreadReactions(AppDatabase& db, QString conversationId, std::optional<ThreadKey> upper,
                                        int64_t limit);
// Emits only when the count changed.
Watch<int64_t> watchOutboxPendingCount(AppDatabase& db);
Watch<std::vector<Conversation>> watchConversations(AppDatabase& db);
// The cached name of a channel; nothing is emitted while it has none, nor
// when it did not change.
Watch<std::optional<QString>> watchCachedChannelName(AppDatabase& db, QString channelId);
Watch<std::vector<Friend>> watchFriends(AppDatabase& db);
Watch<std::vector<FriendRequest>> watchFriendRequests(AppDatabase& db);
Watch<int64_t> watchIncomingRequestCount(AppDatabase& db);
// A payload-free signal after every change of the secret channels' unread counts.
Subscription watchSecretChannelUnread(AppDatabase& db, std::function<void()> onChange);

}  // namespace kavru::storage::q
