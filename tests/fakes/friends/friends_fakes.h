#pragma once

// Fakes of the friends holders' ports: tables whose snapshots and reads a
// test hands out, friend calls that wait for the test's answer, and a
// friends sync whose settle and refreshes the test ends.

#include "base/async/completer.h"
#include "base/stream/stream.h"
#include "core/network/api_exception.h"
#include "core/social/presence_stores.h"
#include "features/friends/friends_ports.h"

#include <QHash>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>

namespace kavru::friends::test {

inline storage::Friend friendRow(const QString& userId, const QString& username) {
    storage::Friend row;
    row.userId = userId;
    row.username = username;
    return row;
}

inline storage::FriendRequest requestRow(const QString& userId, const QString& username, const QString& direction) {
    storage::FriendRequest row;
    row.userId = userId;
    row.username = username;
    row.direction = direction;
    return row;
}

class FakeFriendTables final : public FriendTables {
public:
    Subscription watchFriends(std::function<void(const std::vector<storage::Friend>&)> onRows) override {
        return friends.listen(std::move(onRows));
    }
    Subscription watchRequests(std::function<void(const std::vector<storage::FriendRequest>&)> onRows) override {
        return requests.listen(std::move(onRows));
    }
    Subscription watchIncomingCount(std::function<void(std::int64_t)> onCount) override {
        return incomingCount.listen([onCount = std::move(onCount)](const std::int64_t& n) { onCount(n); });
    }
    QCoro::Task<std::vector<storage::Friend>> readFriends() override {
        ++friendReads;
        return friendsRead.future();
    }
    QCoro::Task<std::vector<storage::FriendRequest>> readRequests() override {
        ++requestReads;
        return requestsRead.future();
    }

    Stream<std::vector<storage::Friend>> friends;
    Stream<std::vector<storage::FriendRequest>> requests;
    Stream<std::int64_t> incomingCount;
    Completer<std::vector<storage::Friend>> friendsRead;
    Completer<std::vector<storage::FriendRequest>> requestsRead;
    int friendReads = 0;
    int requestReads = 0;
};

class FakeFriendsSync final : public FriendsSync {
public:
    bool isSettled() const override { return settledNow; }
    QCoro::Task<> refresh() override {
        ++refreshes;
        return refreshing.future();
    }
    QCoro::Task<> settled() override {
        ++settleWaits;
        return settling.future();
    }
    Stream<int>& resets() override { return resetStream; }

    // A stop: the next settle is a new one.
    void stop() {
        settling = Completer<void>();
        resetStream.add(0);
    }

    bool settledNow = false;
    Completer<void> refreshing;
    Completer<void> settling;
    Stream<int> resetStream;
    int refreshes = 0;
    int settleWaits = 0;
};

// Each call is recorded as "<verb> <argument>" and waits for its answer:
// `answer(i)` ends call i, with `error` when given.
class FakeFriendActions final : public FriendActions {
public:
    QCoro::Task<> sendRequest(QString username) override { return record(QStringLiteral("send ") + username); }
    QCoro::Task<> sendRequestById(QString userId) override { return record(QStringLiteral("send-id ") + userId); }
    QCoro::Task<> accept(QString userId) override { return record(QStringLiteral("accept ") + userId); }
    QCoro::Task<> decline(QString userId) override { return record(QStringLiteral("decline ") + userId); }
    QCoro::Task<> cancel(QString userId) override { return record(QStringLiteral("cancel ") + userId); }
    QCoro::Task<> unfriend(QString userId) override { return record(QStringLiteral("unfriend ") + userId); }

    void answer(int index, std::exception_ptr error = {}) {
        if (error)
            waits.at(static_cast<std::size_t>(index)).fail(error);
        else
            waits.at(static_cast<std::size_t>(index)).complete();
    }

    QStringList calls;
    std::vector<Completer<void>> waits;

private:
    QCoro::Task<> record(QString call) {
        calls << call;
        waits.emplace_back();
        return waits.back().future();
    }
};

// A refusal of the service.
inline std::exception_ptr refusalOf(int status, const char* code, Json details = Json::object()) {
    return std::make_exception_ptr(ApiException(QStringLiteral("refused"), status,
                                                code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt,
                                                std::move(details)));
}

}  // namespace kavru::friends::test

namespace kavru::friends::test {

// Calls with friends: recorded, answered with `failure` (none by default).
class FakeFriendCalls final : public FriendCalls {
public:
    QCoro::Task<std::optional<QString>> placeCall(QString userId, bool video, QPointer<QObject>) override {
        placed << userId + (video ? QStringLiteral(" video") : QStringLiteral(" voice"));
        co_return failure;
    }
    QStringList placed;
    std::optional<QString> failure;
};

inline void reportFriendPresence(social::FriendPresenceStore& store, const QString& id, const QString& state) {
    store.apply(Json::parse(QStringLiteral(R"({"user_id":"%1","state":"%2"})").arg(id, state).toStdString()));
}

}  // namespace kavru::friends::test
