#include "core/community/server_badges.h"

#include "base/async/spawn.h"
#include "core/storage/app_database.h"
#include "core/storage/watches.h"

#include <algorithm>
#include <utility>

namespace kavru::community {

QString ChannelBadge::toString() const {
    const char* name = kind == ChannelBadgeKind::none ? "none" : kind == ChannelBadgeKind::dot ? "dot" : "count";
    return QStringLiteral("ChannelBadge(ChannelBadgeKind.%1, %2)").arg(QLatin1String(name)).arg(count);
}

ChannelBadge ServerBadges::of(const QString& serverId) const {
    const auto it = badges.find(serverId);
    return it == badges.end() ? ChannelBadge::none() : it->second;
}

int64_t ServerBadges::mentionTotal() const {
    std::vector<int64_t> counts;
    for (const auto& [id, badge] : badges) {
        if (badge.kind == ChannelBadgeKind::count) counts.push_back(badge.count);
    }
    return tabMentionTotal(counts);
}

std::size_t ServerBadges::hash() const {
    std::size_t h = 0;
    for (const auto& [id, badge] : badges) {
        h ^= qHash(id) * 31u + std::size_t(badge.kind) * 7u + std::hash<int64_t>()(badge.count);
    }
    return h;
}

int64_t serverMentionTotal(const std::vector<ChannelUnread>& channels) {
    int64_t total = 0;
    for (const ChannelUnread& c : channels) {
        if (c.kind != ChannelKind::voice) total += c.mentions;
    }
    return total;
}

bool serverHasUnread(const std::vector<ChannelUnread>& channels) {
    return std::any_of(channels.begin(), channels.end(),
                       [](const ChannelUnread& c) { return c.kind != ChannelKind::voice && c.unread && !c.silenced; });
}

ChannelBadge channelBadge(ChannelKind kind, int64_t mentions, bool silenced, bool unread) {
    if (kind == ChannelKind::voice) return ChannelBadge::none();
    if (mentions > 0) return ChannelBadge::mentions(mentions);
    if (unread && !silenced) return ChannelBadge::dot();
    return ChannelBadge::none();
}

int64_t tabMentionTotal(const std::vector<int64_t>& counts) {
    int64_t total = 0;
    for (int64_t n : counts) total += n;
    return total;
}

// ------------------------------------------------------------------ sources

QCoro::Task<std::vector<storage::ChannelUnread>> ApiBadgeSources::secretUnread() {
    co_return co_await db_.run(storage::q::secretChannelUnreadByServer);
}

Subscription ApiBadgeSources::watchSecretUnread(std::function<void()> onChange) {
    return storage::q::watchSecretChannelUnread(db_, std::move(onChange));
}

QCoro::Task<NotificationLevel> ApiBadgeSources::channelLevel(QString channelId) {
    const NotificationLevelState state = co_await levels_.getChannelLevel(channelId);
    co_return state.level;
}

Subscription ApiBadgeSources::watchLevels(std::function<void()> onChange) {
    return levels_.levelChanges().listen([onChange = std::move(onChange)](const WsSignal&) { onChange(); });
}

// ------------------------------------------------------------------ holder

ServerBadgesCubit::ServerBadgesCubit(CommunityUnreadStore& store, BadgeSources& sources, Clock& clock)
    : Cubit(ServerBadges{}), store_(store), sources_(sources), clock_(clock) {
    const auto guard = lifetime_.guard();
    changedSub_ = store_.changes().listen([this, guard](const QSet<QString>&) {
        if (guard.alive()) recount();
    });
    reconciledSub_ = store_.reconciled().listen([this, guard](const QString& serverId) {
        if (!guard.alive()) return;
        forget(serverId);
        recount();
    });
    secretSub_ = sources_.watchSecretUnread([this, guard] {
        if (guard.alive()) recount();
    });
    levelsSub_ = sources_.watchLevels([this, guard] {
        if (!guard.alive()) return;
        forget(std::nullopt);
        recount();
    });
    recount();
}

void ServerBadgesCubit::onClose() {
    changedSub_.cancel();
    reconciledSub_.cancel();
    secretSub_.cancel();
    levelsSub_.cancel();
}

void ServerBadgesCubit::forget(const std::optional<QString>& serverId) {
    if (serverId)
        levels_.erase(*serverId);
    else
        levels_.clear();
    ++generation_;
}

void ServerBadgesCubit::recount() {
    spawn(runRecount(), "server badge recount");
}

QCoro::Task<> ServerBadgesCubit::runRecount() {
    if (busy_) {
        again_ = true;
        co_return;
    }
    busy_ = true;
    const auto guard = lifetime_.guard();
    try {
        do {
            again_ = false;
            auto counting = count();
            ServerBadges next = co_await guarded(guard, std::move(counting));
            emitState(std::move(next));
        } while (again_ && !isClosed());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
}

QCoro::Task<ServerBadges> ServerBadgesCubit::count() {
    const auto guard = lifetime_.guard();
    std::vector<std::pair<QString, std::vector<ChannelCount>>> servers;
    const auto add = [&servers](const QString& serverId, ChannelCount channel) {
        auto it = std::find_if(servers.begin(), servers.end(), [&](const auto& s) { return s.first == serverId; });
        if (it == servers.end()) it = servers.insert(servers.end(), {serverId, {}});
        it->second.push_back(std::move(channel));
    };
    for (const auto& [channelId, entry] : store_.channels()) {
        if (!entry.serverId) continue;
        add(*entry.serverId, ChannelCount{channelId, ChannelKind::text, entry.isUnread(), entry.mentionCount()});
    }
    auto reading = sources_.secretUnread();
    const std::vector<storage::ChannelUnread> secret = co_await guarded(guard, std::move(reading));
    for (const storage::ChannelUnread& row : secret) {
        add(row.serverId, ChannelCount{row.channelId, ChannelKind::secret, row.counts.unread > 0, row.counts.mentions});
    }

    ServerBadges result;
    for (const auto& [serverId, channels] : servers) {
        bool found =
            std::any_of(channels.begin(), channels.end(), [](const ChannelCount& c) { return c.mentions > 0; });
        std::vector<ChannelUnread> facts;
        for (const ChannelCount& channel : channels) {
            bool quiet = false;
            if (!found && channel.unread) {
                auto asking = silenced(serverId, channel.channelId);
                quiet = co_await guarded(guard, std::move(asking));
                found = !quiet;
            }
            facts.push_back(ChannelUnread{channel.kind, channel.unread, channel.mentions, quiet});
        }
        const int64_t mentions = serverMentionTotal(facts);
        if (mentions >= 1)
            result.badges[serverId] = ChannelBadge::mentions(mentions);
        else if (serverHasUnread(facts))
            result.badges[serverId] = ChannelBadge::dot();
    }
    co_return result;
}

QCoro::Task<bool> ServerBadgesCubit::silenced(QString serverId, QString channelId) {
    const auto guard = lifetime_.guard();
    if (const auto server = levels_.find(serverId); server != levels_.end()) {
        if (const auto known = server->second.find(channelId); known != server->second.end()) {
            const KnownLevel level = known->second;
            if (!level.untilMs || clock_.nowMs() < *level.untilMs) co_return level.silenced;
        }
    }
    const int64_t generation = generation_;
    KnownLevel answer;
    try {
        auto asking = sources_.channelLevel(channelId);
        const NotificationLevel level = co_await guarded(guard, std::move(asking));
        answer.silenced = level == NotificationLevel::never;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // Not silenced, and not asked again at every count for a while.
        answer.untilMs = clock_.nowMs() + kFailedLevelMs;
    }
    if (generation == generation_) levels_[serverId][channelId] = answer;
    co_return answer.silenced;
}

}  // namespace kavru::community
