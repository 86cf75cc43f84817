#pragma once

// `FriendsSyncManager`: refreshes friends, friend requests, the own profile
// and the block list every time the socket connects; the friends page waits
// for `settled` to know the lists are current.

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "core/network/user_api.h"
#include "core/session/session_services.h"
#include "core/social/block_list.h"

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::social {

struct FriendEntry {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    std::optional<QDateTime> createdAt;  // requests only
};

// What the friends sync hands to the picture directory.
class FriendFaces {
public:
    virtual ~FriendFaces() = default;
    // How many writes the directory made so far.
    virtual int64_t directoryWriteCount() = 0;
    // Names and picture stamps of everyone listed, unless the directory wrote
    // them after `unlessWrittenSince`; then stale lookups expire and unused
    // cached pictures are pruned.
    virtual QCoro::Task<void> recordPeople(std::vector<FriendEntry> people, int64_t unlessWrittenSince) = 0;
    // The own profile just read (the directory's own picture and names).
    virtual QCoro::Task<void> ownProfileRead(UserProfile profile) = 0;
};

// What the friends sync needs of the service, the picture directory and the
// socket.
class FriendsSyncPorts {
public:
    virtual ~FriendsSyncPorts() = default;
    virtual bool socketConnected() const = 0;
    virtual Subscription onConnected(std::function<void()> listener) = 0;
    virtual QCoro::Task<std::vector<FriendEntry>> listFriends() = 0;
    // Incoming and outgoing requests.
    virtual QCoro::Task<std::pair<std::vector<FriendEntry>, std::vector<FriendEntry>>> listRequests() = 0;
    // Names and stamps of everyone listed, written unless the directory
    // wrote them after `unlessWrittenSince`; then stale lookups expire and
    // unused cached pictures are pruned.
    virtual int64_t directoryWriteCount() = 0;
    virtual QCoro::Task<void> recordPeople(std::vector<FriendEntry> people, int64_t unlessWrittenSince) = 0;
    virtual QCoro::Task<void> readOwnProfile() = 0;
};

class FriendsSyncManager : public session::SessionService {
public:
    FriendsSyncManager(storage::AppDatabase& db, FriendsSyncPorts& ports, BlockList& blocks);

    // Synchronous: done when it returns.
    QCoro::Task<> start() override;
    // The same as dispose().
    QCoro::Task<> stop() override;
    void dispose();
    QCoro::Task<void> refresh();
    // Completes once a refresh that began and ended since the last stop is done.
    QCoro::Task<void> settled();
    // Whether such a refresh has ended already.
    bool isSettled() const { return settled_.isCompleted(); }
    QCoro::Task<void> rereadOwnProfile();
    Stream<int>& resets() { return resets_; }

private:
    QCoro::Task<void> refreshSteps(int64_t generation);
    QCoro::Task<void> fetchAndStore(LifetimeGuard guard);
    QCoro::Task<void> ownProfileLoop();
    void connectSteps();

    storage::AppDatabase& db_;
    FriendsSyncPorts& ports_;
    BlockList& blocks_;
    Subscription connectedSub_;
    std::optional<Completer<void>> refreshing_;
    Completer<void> settled_;
    std::optional<Completer<void>> ownRead_;
    bool ownOwed_ = false;
    int64_t generation_ = 0;
    bool started_ = false;
    Stream<int> resets_;
    Lifetime lifetime_;
};

}  // namespace kavru::social
