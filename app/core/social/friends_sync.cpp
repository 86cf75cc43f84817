#include "core/social/friends_sync.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "core/storage/app_database.h"

namespace kavru::social {

FriendsSyncManager::FriendsSyncManager(storage::AppDatabase& db, FriendsSyncPorts& ports, BlockList& blocks)
    : db_(db), ports_(ports), blocks_(blocks) {}

QCoro::Task<> FriendsSyncManager::start() {
    started_ = true;
    spawn(blocks_.load(), "block list load");
    if (!connectedSub_.active()) connectedSub_ = ports_.onConnected([this] { connectSteps(); });
    if (ports_.socketConnected()) connectSteps();
    co_return;
}

QCoro::Task<> FriendsSyncManager::stop() {
    dispose();
    co_return;
}

void FriendsSyncManager::connectSteps() {
    spawn(refresh(), "friends refresh");
    spawn(rereadOwnProfile(), "own profile");
    spawn(blocks_.refresh(), "block list refresh");
}

void FriendsSyncManager::dispose() {
    started_ = false;
    connectedSub_.cancel();
    blocks_.clear();
    ++generation_;
    settled_ = Completer<void>();
    refreshing_.reset();
    resets_.add(0);
}

QCoro::Task<void> FriendsSyncManager::settled() {
    Completer<void> current = settled_;
    if (!current.isCompleted() && started_) spawn(refresh(), "friends refresh");
    co_await current.future();
}

QCoro::Task<void> FriendsSyncManager::refresh() {
    if (!refreshing_) {
        refreshing_ = Completer<void>();
        spawn(refreshSteps(generation_), "friends refresh");
    }
    if (!refreshing_) co_return;  // it finished at once
    Completer<void> running = *refreshing_;
    co_await running.future();
}

QCoro::Task<void> FriendsSyncManager::refreshSteps(int64_t generation) {
    const auto guard = lifetime_.guard();
    Completer<void> mine = *refreshing_;
    try {
        auto steps = fetchAndStore(guard);
        co_await steps;
    } catch (const std::exception&) {
        // Silent: nothing is retried until the next connect or the next refresh.
    }
    mine.complete();
    if (!guard.alive()) co_return;
    if (refreshing_ && refreshing_->isCompleted()) refreshing_.reset();
    if (generation == generation_ && !settled_.isCompleted()) settled_.complete();
}

// The manager, its database and its ports may be gone by the time an answer
// arrives (sign-out, shutdown): after every wait, none of them is touched
// unless the guard is alive.
QCoro::Task<void> FriendsSyncManager::fetchAndStore(LifetimeGuard guard) {
    const int64_t noted = ports_.directoryWriteCount();
    const auto friends = co_await guarded(guard, ports_.listFriends());
    std::vector<storage::FriendsCompanion> friendRows;
    for (const auto& f : friends) {
        auto row = storage::FriendsCompanion::insert(f.userId);
        row.username = std::optional<std::optional<QString>>(f.username);
        row.avatarHash = std::optional<std::optional<QString>>(f.avatar);
        friendRows.push_back(row);
    }
    co_await guarded(guard, db_.run(storage::q::replaceFriends, friendRows));
    const auto requests = co_await guarded(guard, ports_.listRequests());
    std::vector<storage::FriendRequestsCompanion> requestRows;
    const auto addRequests = [&](const std::vector<FriendEntry>& list, const char* direction) {
        for (const auto& r : list) {
            auto row = storage::FriendRequestsCompanion::insert(r.userId, QString::fromLatin1(direction));
            row.username = std::optional<std::optional<QString>>(r.username);
            row.avatarHash = std::optional<std::optional<QString>>(r.avatar);
            if (r.createdAt) row.createdAt = *r.createdAt;
            requestRows.push_back(row);
        }
    };
    addRequests(requests.first, "in");
    addRequests(requests.second, "out");
    co_await guarded(guard, db_.run(storage::q::replaceFriendRequests, requestRows));
    std::vector<FriendEntry> people = friends;
    people.insert(people.end(), requests.first.begin(), requests.first.end());
    people.insert(people.end(), requests.second.begin(), requests.second.end());
    co_await ports_.recordPeople(std::move(people), noted);
}

QCoro::Task<void> FriendsSyncManager::rereadOwnProfile() {
    ownOwed_ = true;
    if (!ownRead_) {
        ownRead_ = Completer<void>();
        spawn(ownProfileLoop(), "own profile");
    }
    if (!ownRead_) co_return;
    Completer<void> running = *ownRead_;
    co_await running.future();
}

QCoro::Task<void> FriendsSyncManager::ownProfileLoop() {
    const auto guard = lifetime_.guard();
    Completer<void> mine = *ownRead_;
    while (guard.alive() && ownOwed_) {
        ownOwed_ = false;
        try {
            co_await ports_.readOwnProfile();
        } catch (const std::exception&) {}
    }
    mine.complete();
    if (guard.alive()) ownRead_.reset();
}

}  // namespace kavru::social
