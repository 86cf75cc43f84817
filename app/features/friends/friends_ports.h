#pragma once

// What the friends holders need of the program: the friend calls of the
// service, the friends sync, and the two friend tables. The module binds
// them to the API, the sync manager and the database (friends_adapters.h);
// tests drive fakes.

#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "core/storage/rows.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kavru::friends {

// The service's friend calls; a refusal reaches the caller as the request's
// error, unchanged.
class FriendActions {
public:
    virtual ~FriendActions() = default;
    virtual QCoro::Task<> sendRequest(QString username) = 0;
    virtual QCoro::Task<> sendRequestById(QString userId) = 0;
    virtual QCoro::Task<> accept(QString userId) = 0;
    virtual QCoro::Task<> decline(QString userId) = 0;
    virtual QCoro::Task<> cancel(QString userId) = 0;
    virtual QCoro::Task<> unfriend(QString userId) = 0;
};

// The friends sync as the holder follows it.
class FriendsSync {
public:
    virtual ~FriendsSync() = default;
    // Whether a refresh ended since the sync last started.
    virtual bool isSettled() const = 0;
    // Completes when a refresh (this one or the running one) ends; never fails.
    virtual QCoro::Task<> refresh() = 0;
    // Completes once a refresh ended since the last stop; asking starts one
    // when none has ended and the sync runs.
    virtual QCoro::Task<> settled() = 0;
    // One event each time the sync is stopped (sign-out).
    virtual Stream<int>& resets() = 0;
};

// The friends and friend-requests tables: watches (first snapshot at once,
// then one per change) and one-time reads of the same queries.
class FriendTables {
public:
    virtual ~FriendTables() = default;
    virtual Subscription watchFriends(std::function<void(const std::vector<storage::Friend>&)> onRows) = 0;
    virtual Subscription watchRequests(std::function<void(const std::vector<storage::FriendRequest>&)> onRows) = 0;
    // The number of requests received.
    virtual Subscription watchIncomingCount(std::function<void(std::int64_t)> onCount) = 0;
    virtual QCoro::Task<std::vector<storage::Friend>> readFriends() = 0;
    virtual QCoro::Task<std::vector<storage::FriendRequest>> readRequests() = 0;
};

// A call placed with a friend from the friends page: the direct
// conversation is opened (made when needed), then the call starts in it.
// Answers the failure text to show, or none (placed, or the view went away).
class FriendCalls {
public:
    virtual ~FriendCalls() = default;
    virtual QCoro::Task<std::optional<QString>> placeCall(QString userId, bool video, QPointer<QObject> view) = 0;
};

}  // namespace kavru::friends
