#include "core/social/block_list.h"

#include "base/async/guarded.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/storage/app_database.h"

#include <algorithm>

namespace kavru::social {
namespace {

storage::BlockedUserRow rowOf(const BlockedPerson& p) {
    return storage::BlockedUserRow{p.userId, p.username, p.displayName, p.avatar, p.blockedAt};
}

BlockedPerson personOf(const storage::BlockedUserRow& r) {
    return BlockedPerson{r.userId, r.username, r.displayName, r.avatar, r.blockedAt.toUTC()};
}

}  // namespace

BlockList::BlockList(storage::AppDatabase& db, BlockApi& api, Clock& clock) : db_(db), api_(api), clock_(clock) {}

std::vector<BlockedPerson> BlockList::people() const {
    std::vector<BlockedPerson> out;
    for (const auto& [_, p] : byUserId_.value()) out.push_back(p);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.blockedAt > b.blockedAt; });
    return out;
}

QCoro::Task<void> BlockList::load() {
    if (!load_) load_.emplace(loadSteps(generation_));
    SharedTask<void> running = *load_;
    co_await running.wait();
}

QCoro::Task<void> BlockList::loadSteps(int64_t generation) {
    const auto guard = lifetime_.guard();
    try {
        const auto rows = co_await guarded(guard, db_.run(storage::q::listBlockedUsers));
        if (generation != generation_) co_return;
        People map;
        for (const auto& r : rows) map[r.userId] = personOf(r);
        // Entries made since the session began win over stored ones.
        for (const auto& [id, p] : byUserId_.value()) map[id] = p;
        byUserId_.set(std::move(map));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        log::warning("Blocks",
                     QStringLiteral("stored block list not read: %1").arg(log::errorText(std::current_exception())));
    }
}

QCoro::Task<void> BlockList::refresh() {
    // Named: GCC 12 destroys a temporary in a co_await expression twice.
    std::function<QCoro::Task<void>()> op = [this]() { return refreshSteps(); };
    auto task = refreshFlight_.run(std::move(op));
    co_await task;
}

QCoro::Task<void> BlockList::refreshSteps() {
    const auto guard = lifetime_.guard();
    const int64_t generation = generation_;
    auto mine = std::make_shared<QSet<QString>>();
    touched_.push_back(mine);
    const auto untouch = [this, mine] { std::erase(touched_, mine); };
    try {
        co_await guarded(guard, load());
        const auto entries = co_await guarded(guard, api_.list());
        if (generation != generation_) {
            untouch();
            co_return;
        }
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_.nowMs(), Qt::UTC);
        People fresh;
        for (const auto& e : entries) {
            fresh[e.userId] =
                BlockedPerson{e.userId, e.username, e.displayName, e.avatar, e.blockedAt ? e.blockedAt->toUTC() : now};
        }
        const People& current = byUserId_.value();
        for (const auto& id : *mine) {
            const auto it = current.find(id);
            if (it != current.end()) {
                fresh[id] = it->second;
            } else {
                fresh.erase(id);
            }
        }
        byUserId_.set(fresh);
        std::vector<storage::BlockedUserRow> rows;
        for (const auto& [id, p] : fresh) {
            if (!mine->contains(id)) rows.push_back(rowOf(p));
        }
        co_await guarded(guard, db_.run(storage::q::replaceBlockedUsers, std::move(rows), *mine));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        log::warning("Blocks",
                     QStringLiteral("block list not refreshed: %1").arg(log::errorText(std::current_exception())));
    }
    untouch();
}

BlockedPerson BlockList::merged(const QString& userId, const std::optional<QString>& username) const {
    BlockedPerson p{userId, username, std::nullopt, std::nullopt, QDateTime()};
    const auto it = byUserId_.value().find(userId);
    if (it != byUserId_.value().end()) {
        if (!p.username) p.username = it->second.username;
        p.displayName = it->second.displayName;
        p.avatar = it->second.avatar;
        p.blockedAt = it->second.blockedAt;
    }
    if (!p.blockedAt.isValid()) p.blockedAt = QDateTime::fromMSecsSinceEpoch(clock_.nowMs(), Qt::UTC);
    return p;
}

void BlockList::touch(const QString& userId) {
    for (auto& set : touched_) set->insert(userId);
}

QCoro::Task<void> BlockList::localSet(BlockedPerson person) {
    touch(person.userId);
    People map = byUserId_.value();
    map[person.userId] = person;
    byUserId_.set(std::move(map));
    try {
        co_await db_.run(storage::q::upsertBlockedUser, rowOf(person));
    } catch (const std::exception&) {
        // Memory keeps the change; the next refresh rewrites the rows.
    }
}

QCoro::Task<void> BlockList::localDrop(QString userId, bool signalLifted) {
    touch(userId);
    if (byUserId_.value().count(userId)) {
        People map = byUserId_.value();
        map.erase(userId);
        byUserId_.set(std::move(map));
    }
    if (signalLifted) lifted_.add(userId);
    try {
        co_await db_.run(storage::q::deleteBlockedUser, userId);
    } catch (const std::exception&) {}
}

QCoro::Task<void> BlockList::block(QString userId, std::optional<QString> username) {
    co_await api_.block(userId);
    co_await localSet(merged(userId, username));
}

QCoro::Task<void> BlockList::unblock(QString userId) {
    co_await api_.unblock(userId);
    co_await localDrop(userId, true);
}

QCoro::Task<void> BlockList::apply(BlockChangedEnvelope envelope) {
    if (envelope.blocked) {
        co_await localSet(merged(envelope.userId, envelope.username));
    } else {
        co_await localDrop(envelope.userId, true);
    }
}

QCoro::Task<void> BlockList::forget(QString userId) {
    co_await localDrop(userId, false);
}

void BlockList::clear() {
    ++generation_;
    load_.reset();
    touched_.clear();
    byUserId_.set(People{});
}

}  // namespace kavru::social
