#pragma once

// The users this user has blocked: in memory for instant checks, and in the
// database so the list is known before the socket connects. Local changes
// made while a refresh is in flight win over the service's answer.

#include "base/async/lifetime.h"
#include "base/async/shared_task.h"
#include "base/async/single_flight.h"
#include "base/stream/observable.h"
#include "base/stream/stream.h"
#include "base/time/clock.h"
#include "core/network/friend_api.h"

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::social {

struct BlockedPerson {
    QString userId;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    QDateTime blockedAt;  // UTC, always set
    bool operator==(const BlockedPerson&) const = default;
};

// A "block_changed" event: made when "user_id" is a non-empty text and
// "blocked" a boolean.
struct BlockChangedEnvelope {
    QString userId;
    bool blocked = false;
    std::optional<QString> username;
};

class BlockList {
public:
    using People = std::map<QString, BlockedPerson>;

    BlockList(storage::AppDatabase& db, BlockApi& api, Clock& clock);

    QCoro::Task<void> load();
    QCoro::Task<void> refresh();
    bool isBlocked(const QString& userId) const { return byUserId_.value().count(userId) > 0; }
    std::vector<BlockedPerson> people() const;  // newest block first
    Observable<People>& byUserId() { return byUserId_; }
    Stream<QString>& lifted() { return lifted_; }

    QCoro::Task<void> block(QString userId, std::optional<QString> username);
    QCoro::Task<void> unblock(QString userId);
    QCoro::Task<void> apply(BlockChangedEnvelope envelope);
    QCoro::Task<void> forget(QString userId);
    void clear();

private:
    QCoro::Task<void> loadSteps(int64_t generation);
    QCoro::Task<void> refreshSteps();
    QCoro::Task<void> localSet(BlockedPerson person);
    QCoro::Task<void> localDrop(QString userId, bool signalLifted);
    BlockedPerson merged(const QString& userId, const std::optional<QString>& username) const;
    void touch(const QString& userId);

    storage::AppDatabase& db_;
    BlockApi& api_;
    Clock& clock_;
    Observable<People> byUserId_;
    Stream<QString> lifted_;
    std::vector<std::shared_ptr<QSet<QString>>> touched_;
    std::optional<SharedTask<void>> load_;
    SingleFlight<void> refreshFlight_;
    int64_t generation_ = 0;
    Lifetime lifetime_;
};

}  // namespace kavru::social
