#include "core/sync/inbound/route_effects.h"

#include "core/storage/app_database.h"
#include "core/messages/message_status.h"

namespace kavru::sync {

QCoro::Task<void> applyReceiptEffects(storage::AppDatabase& db, ReceiptEffects effects) {
    if (const auto* mark = std::get_if<ReceiptWatermarkApply>(&effects)) {
        const auto at = storage::fromEpochMs(mark->atMs);
        if (mark->kind == ReceiptWatermarkKind::read) {
            co_await db.run(storage::q::applyReadWatermark, mark->conversationId, mark->ownUserId, at);
        } else {
            co_await db.run(storage::q::applyDeliveredWatermark, mark->conversationId, mark->ownUserId, at);
        }
    } else if (const auto* one = std::get_if<ReceiptMessageDelivered>(&effects)) {
        if (one->serverMs)
            co_await db.run(storage::q::setMessageServerStamp, one->messageId, storage::fromEpochMs(*one->serverMs));
        co_await db.run(storage::q::advanceMessageDeliveryStatus, one->messageId, messages::MessageStatus::delivered);
    }
}

QCoro::Task<void> failEveryWaitingSend(storage::AppDatabase& db) {
    const auto rows = co_await db.run(storage::q::listPendingOutbox);
    for (const auto& row : rows) {
        co_await db.run(storage::q::setMessageDeliveryStatus, row.id, messages::MessageStatus::failed);
        co_await db.run(storage::q::dequeueOutbox, row.id);
    }
}

QCoro::Task<FriendshipChangedLocalState> friendshipLocalState(storage::AppDatabase& db, QString userId) {
    FriendshipChangedLocalState local;
    const auto friendRow = co_await db.run(storage::q::friendById, userId);
    if (friendRow) {
        local.friendRowExists = true;
        local.friendUsername = friendRow->username;
        local.friendAvatarHash = friendRow->avatarHash;
    }
    const auto request = co_await db.run(storage::q::friendRequestById, userId);
    if (request) {
        local.requestRowExists = true;
        local.requestDirection = directionFromWire(request->direction);
        local.requestUsername = request->username;
        local.requestAvatarHash = request->avatarHash;
    }
    co_return local;
}

QCoro::Task<void> applyFriendshipEffects(storage::AppDatabase& db, FriendshipChangedEffects fx) {
    if (fx.noop) co_return;
    if (fx.writeFriend) {
        auto row = storage::FriendsCompanion::insert(fx.writeFriend->userId);
        row.username = std::optional<std::optional<QString>>(fx.writeFriend->username);
        row.avatarHash = std::optional<std::optional<QString>>(fx.writeFriend->avatar);
        co_await db.run(storage::q::upsertFriend, row);
    }
    if (fx.writeRequest) {
        auto row = storage::FriendRequestsCompanion::insert(fx.writeRequest->userId,
                                                            directionWire(fx.writeRequest->direction));
        row.username = std::optional<std::optional<QString>>(fx.writeRequest->username);
        row.avatarHash = std::optional<std::optional<QString>>(fx.writeRequest->avatar);
        co_await db.run(storage::q::upsertFriendRequest, row);
    }
    if (fx.deleteFriend) co_await db.run(storage::q::deleteFriend, *fx.deleteFriend);
    if (fx.deleteRequest) co_await db.run(storage::q::deleteFriendRequest, *fx.deleteRequest);
}

}  // namespace kavru::sync
