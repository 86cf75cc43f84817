#pragma once

// `FriendsCubit`: the user's friends and friend requests from the local
// tables, and the five friend actions against the service. It never writes
// the tables: after an action it asks the friends sync to refresh and the
// table watches bring the new rows. An empty list counts as loaded only
// once the sync has answered since it last started.
//
// `FriendBadgeCubit`: the number of requests received, the badge of the
// friends destination.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/social/friends_state.h"
#include "features/friends/friends_ports.h"

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <optional>

namespace kavru::friends {

using social::FriendsState;
using social::LocalizedLine;

class FriendsCubit final : public Cubit<FriendsState> {
public:
    // Every reference must outlive the holder. Subscribes at once to the
    // friends table, the requests table and the sync's stops, in that order.
    FriendsCubit(FriendTables& tables, FriendActions& actions, FriendsSync& sync);

    // None when the service took the request; else the line to show.
    QCoro::Task<std::optional<LocalizedLine>> sendRequest(QString username);
    QCoro::Task<std::optional<LocalizedLine>> sendRequestById(QString userId);
    // None on success, for a refusal that only showed the lists were stale,
    // and when an action for that user is already running.
    QCoro::Task<std::optional<LocalizedLine>> accept(QString userId);
    QCoro::Task<std::optional<LocalizedLine>> decline(QString userId);
    QCoro::Task<std::optional<LocalizedLine>> cancel(QString userId);
    QCoro::Task<std::optional<LocalizedLine>> unfriend(QString userId);
    // Ends when the sync's refresh ends; never fails.
    QCoro::Task<> refresh();
    void clearActionError();

private:
    enum class Act { accept, decline, cancel, unfriend };

    void onFriends(const std::vector<storage::Friend>& rows);
    void onRequests(const std::vector<storage::FriendRequest>& rows);
    void onSyncStopped();
    void land(FriendsState next);
    QCoro::Task<> awaitSync();
    QCoro::Task<std::optional<LocalizedLine>> act(Act kind, QString userId);
    QCoro::Task<std::optional<LocalizedLine>> send(QCoro::Task<> call);
    LocalizedLine somethingWentWrong();
    LocalizedLine refusalOf(const std::exception_ptr& error, bool sending);
    void onClose() override;

    FriendTables& tables_;
    FriendActions& actions_;
    FriendsSync& sync_;
    SubscriptionBag subscriptions_;
    int syncGeneration_ = 0;
    int friendsSeen_ = 0;
    int requestsSeen_ = 0;
    bool awaitingSync_ = false;
    std::uint64_t lineSerial_ = 0;
    Lifetime lifetime_;
};

class FriendBadgeCubit final : public Cubit<int> {
public:
    explicit FriendBadgeCubit(FriendTables& tables);

private:
    void onClose() override;
    Subscription count_;
};

}  // namespace kavru::friends
