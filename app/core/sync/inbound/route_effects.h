#pragma once

// The router's database steps for receipts, bare device-set mismatches and
// friendship changes: gathering the local facts a decision needs and
// applying its effects.

#include "core/sync/inbound/receipts.h"
#include "core/sync/inbound/device_friend_events.h"

#include <QCoroTask>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::sync {

QCoro::Task<void> applyReceiptEffects(storage::AppDatabase& db, ReceiptEffects effects);

// A mismatch naming neither a channel nor a message: every waiting send is
// failed and its outbox row removed, oldest first. The device lists of the
// named users are forgotten by the caller.
QCoro::Task<void> failEveryWaitingSend(storage::AppDatabase& db);

QCoro::Task<FriendshipChangedLocalState> friendshipLocalState(storage::AppDatabase& db, QString userId);
QCoro::Task<void> applyFriendshipEffects(storage::AppDatabase& db, FriendshipChangedEffects effects);

}  // namespace kavru::sync
